// Files that are broken, hostile or merely unusual, each named after its fault: the load
// either fails with the parser's message and position, or reads what the file holds.
// Nothing outside the file is ever read.
#include "readertest.h"
#include "util/fw_error.h"

namespace {

struct TBadCase {
  const char* file;
  bool loads;
  // loads: the first customer's K4; fails: fragments the error message must hold.
  std::vector<const char*> expect;
};

void PrintTo(const TBadCase& c, std::ostream* os) { *os << c.file; }

class BadInputTest : public ReaderTest, public ::testing::WithParamInterface<TBadCase> {
 protected:
  void SetUp() override {
    ReaderTest::SetUp();
    // What an external entity would bring in, if the reader ever followed one.
    Write("kanarinac.txt", "KANARINAC-TEKST");
    Write("kanarinac.dtd", "<!ENTITY tajna \"KANARINAC-DTD\">");
  }
};

TEST_P(BadInputTest, LoadsOrFailsWithAClearMessage) {
  const TBadCase& c = GetParam();
  const QString file = Fixture(c.file);
  QString error;
  try {
    LoadXmlReport(*core_, file, &tree_);
  } catch (const TKavrelError& e) {
    error = e.Message();
  }
  if (c.loads) {
    ASSERT_TRUE(error.isEmpty()) << S(error);
    ASSERT_GE(Rows("Kupac"), 1);
    EXPECT_EQ(Cell("Kupac", 0, "K4"), QString::fromUtf8(c.expect.at(0)));
    EXPECT_EQ(core_->Log().last(), "XML Load -------------");
  } else {
    ASSERT_FALSE(error.isEmpty()) << "loaded";
    EXPECT_TRUE(error.startsWith(file)) << S(error);
    for (const char* f : c.expect) EXPECT_TRUE(error.contains(f)) << f << " in " << S(error);
    // The load cleared everything before the parser failed; nothing was walked.
    EXPECT_EQ(Rows("Kupac"), 0);
    EXPECT_TRUE(tree_.Items.empty());
  }
  const QString all = Everything() + error;
  EXPECT_FALSE(all.contains("root:")) << "read /etc/passwd";
  EXPECT_FALSE(all.contains("KANARINAC")) << "followed an external entity";
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, BadInputTest,
    ::testing::Values(
        TBadCase{"truncated_racun.xml",
                 false,
                 {"(line 86, column 20)", "Premature end of data in tag R10"}},
        TBadCase{"binary_garbage.xml", false, {"(line 1, column "}},
        TBadCase{"empty.xml", false, {"Document is empty"}},
        TBadCase{"mismatched_tag.xml",
                 false,
                 {"(line 4, column 15)", "Opening and ending tag mismatch: K1"}},
        TBadCase{"undefined_entity.xml", false, {"(line 4, column 16)", "'firma' not defined"}},
        TBadCase{"utf8_declared_cp1250_bytes.xml", false, {"(line 4, column ", "UTF-8"}},
        TBadCase{"billion_laughs.xml", false, {"entity reference loop"}},
        TBadCase{"deeply_nested.xml", false, {"(line 2, column ", "Excessive depth"}},
        TBadCase{"windows1250_declared.xml", true, {"Tvornica šećera Čakovec žđ"}},
        TBadCase{"utf16_bom.xml", true, {"Đurđević obrt"}},
        TBadCase{"cdata_and_comments.xml", true, {"Horvat & Kovačić <d.o.o.>"}},
        TBadCase{"unknown_elements.xml", true, {"Kruščić d.o.o."}},
        TBadCase{"xxe_external_entity.xml", true, {""}},
        TBadCase{"xxe_parameter_entity.xml", true, {"Obrt & servis"}}),
    [](const ::testing::TestParamInfo<TBadCase>& i) {
      return QString::fromLatin1(i.param.file).section('.', 0, 0).toStdString();
    });

TEST_F(ReaderTest, ExternalEntitiesAreShownByNameAndNeverRead) {
  Write("kanarinac.txt", "KANARINAC-TEKST");
  LoadXmlReport(*core_, Fixture("xxe_external_entity.xml"), &tree_);
  EXPECT_EQ(tree_.Outline(), QStringList({"Kupac ", "  K1 ", "    1", "  K3 ", "    kanarinac ",
                                          "  K4 ", "    xxe "}))
      << S(tree_.Outline());
  EXPECT_EQ(Cell("Kupac", 0, "K3"), "");
}

TEST_F(ReaderTest, CommentsAndUnknownElementsAreTreeItemsOnly) {
  LoadXmlReport(*core_, Fixture("cdata_and_comments.xml"), &tree_);
  EXPECT_EQ(tree_.Outline(),
            QStringList({"#comment  kupci iz Slavonije ", "Kupac ", "  K1 ", "    1", "  K4 ",
                         QString::fromUtf8("    Horvat & Kovačić <d.o.o.>")}))
      << S(tree_.Outline());
  LoadXmlReport(*core_, Fixture("unknown_elements.xml"), &tree_);
  EXPECT_EQ(tree_.Outline(),
            QStringList({"Napomena ", "  Nije dio obrasca", "Kupci ", "  Kupac ", "    K1 ",
                         "      1", "    Nadimak ", QString::fromUtf8("      Štefek"), "    K4 ",
                         QString::fromUtf8("      Kruščić d.o.o.")}))
      << S(tree_.Outline());
  EXPECT_EQ(Rows("Kupac"), 1);
  for (int t = 1; t < core_->Catalogue.Count(); ++t)
    EXPECT_EQ(core_->Catalogue[t].Data->RecordCount, 0) << S(core_->Catalogue[t].Name);
}

// The commands that need a prepared report look at the summary; a load that fails must not
// leave the totals of the report before it.
TEST_F(ReaderTest, AFailedLoadLeavesNoSummaryBehind) {
  class TSummaryWatch : public TScriptedPrompts {
   public:
    void OnSummaryChanged() override { ++Changes; }
    int Changes = 0;
  } watch;
  TKavrelCore core(prog_.Fw(), watch);
  core.StartUp();
  const QString sample = CopyFixture(QStringLiteral("data/primjer.xml"), prog_.Path("primjer.xml"));
  const QString broken[] = {Fixture("truncated_racun.xml"), Fixture("empty.xml"),
                            prog_.Path("nema.xml")};
  for (const QString& file : broken) {
    LoadXmlReport(core, sample, nullptr);
    ASSERT_GE(core.Summary.RecordCount(), 7);
    watch.Changes = 0;
    EXPECT_THROW(LoadXmlReport(core, file, nullptr), TKavrelError) << S(file);
    EXPECT_TRUE(core.Summary.IsOpen()) << S(file);
    EXPECT_EQ(core.Summary.RecordCount(), 0) << S(file);
    EXPECT_EQ(watch.Changes, 1) << "the grid is told: " << S(file);
  }
}

TEST_F(ReaderTest, AFolderOrAnUnreadableFileIsRefusedClearly) {
  QDir().mkpath(prog_.Path("mapa.xml"));
  try {
    LoadXmlReport(*core_, prog_.Path("mapa.xml"), &tree_);
    FAIL() << "a folder was read";
  } catch (const TKavrelError& e) {
    EXPECT_TRUE(e.Message().contains("Datoteka ne postoji!")) << S(e.Message());
  }
  const QString locked = Write("zakljucano.xml", "<R/>");
  QFile::setPermissions(locked, QFileDevice::Permissions());
  if (QFile(locked).open(QIODevice::ReadOnly))
    GTEST_SKIP() << "running with rights to read anything";
  try {
    LoadXmlReport(*core_, locked, &tree_);
    FAIL() << "an unreadable file was read";
  } catch (const TKavrelError& e) {
    EXPECT_TRUE(e.Message().contains(locked)) << S(e.Message());
  }
}

}  // namespace
