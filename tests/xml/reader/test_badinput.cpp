// Files that are broken, hostile or merely unusual, each named after its fault: the load
// either fails with the parser's message and position, or reads what the file holds.
// Nothing outside the file is ever read.
#include "calc/summary.h"
#include "db/fw_db.h"
#include "model/dbwrite.h"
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
  const kavrel::StepResult r = LoadXmlReport(*core_, file, &tree_);
  const QString error = r.Message;
  EXPECT_EQ(r.IsFailed(), !c.loads);
  if (c.loads) {
    ASSERT_TRUE(error.isEmpty()) << S(error);
    ASSERT_GE(Rows("Kupac"), 1);
    EXPECT_EQ(Cell("Kupac", 0, "K4"), QString::fromUtf8(c.expect.at(0)));
    EXPECT_EQ(core_->Log().last(), "XML Load -------------");
  } else {
    ASSERT_FALSE(error.isEmpty()) << "loaded";
    EXPECT_TRUE(error.startsWith("Datoteka nije ispravan XML")) << S(error);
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
                 {"(redak 86, stupac 20)", "Premature end of data in tag R10"}},
        TBadCase{"binary_garbage.xml", false, {"(redak 1, stupac "}},
        TBadCase{"empty.xml", false, {"Document is empty"}},
        TBadCase{"mismatched_tag.xml",
                 false,
                 {"(redak 4, stupac 15)", "Opening and ending tag mismatch: K1"}},
        TBadCase{"undefined_entity.xml", false, {"(redak 4, stupac 16)", "'firma' not defined"}},
        TBadCase{"utf8_declared_cp1250_bytes.xml", false, {"(redak 4, stupac ", "UTF-8"}},
        TBadCase{"billion_laughs.xml", false, {"entity reference loop"}},
        TBadCase{"deeply_nested.xml", false, {"(redak 2, stupac ", "Excessive depth"}},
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
  EXPECT_EQ(tree_.Outline(),
            InKupci({"Kupac ", "  K1 ", "    1", "  K3 ", "    kanarinac ", "  K4 ", "    xxe "}))
      << S(tree_.Outline());
  EXPECT_EQ(Cell("Kupac", 0, "K3"), "");
}

TEST_F(ReaderTest, CommentsAreTreeItemsAndUnknownElementsAreNamed) {
  LoadXmlReport(*core_, Fixture("cdata_and_comments.xml"), &tree_);
  QStringList expected = {"#comment  kupci iz Slavonije "};
  expected << InKupci(
      {"Kupac ", "  K1 ", "    1", "  K4 ", QString::fromUtf8("    Horvat & Kovačić <d.o.o.>")});
  EXPECT_EQ(tree_.Outline(), expected) << S(tree_.Outline());
  EXPECT_TRUE(core_->LoadFindings.empty()) << S(FindingLines(core_->LoadFindings));
  LoadXmlReport(*core_, Fixture("unknown_elements.xml"), &tree_);
  expected = QStringList{"Napomena ", "  Nije dio obrasca"};
  expected << InKupci({"Kupac ", "  K1 ", "    1", "  Nadimak ", QString::fromUtf8("    Štefek"),
                       "  K4 ", QString::fromUtf8("    Kruščić d.o.o.")});
  EXPECT_EQ(tree_.Outline(), expected) << S(tree_.Outline());
  EXPECT_EQ(Rows("Kupac"), 1);
  EXPECT_EQ(Rows("Tijelo"), 1);
  for (int t = 1; t < core_->Catalogue.Count(); ++t)
    if (core_->Catalogue[t].Name != "Tijelo") {
      EXPECT_EQ(core_->Catalogue[t].Data->RecordCount, 0) << S(core_->Catalogue[t].Name);
    }
  // An element the form lacks is lost wherever it stands: an error with its line, name and
  // value, and the customer it stands in.
  EXPECT_EQ(FindingLines(core_->LoadFindings),
            QStringList({"GREŠKA redak 3: Element \"Napomena\" nije element obrasca: vrijednost "
                         "\"Nije dio obrasca\" nije pročitana. Ispravite naziv elementa (npr. R7 "
                         "za iznos PDV-a) ili ga uklonite.",
                         "GREŠKA redak 7, kupac Kruščić d.o.o.: Element \"Nadimak\" nije element "
                         "obrasca: vrijednost \"Štefek\" nije pročitana. Ispravite naziv elementa "
                         "(npr. R7 za iznos PDV-a) ili ga uklonite."}))
      << S(FindingLines(core_->LoadFindings));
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
    ASSERT_TRUE(LoadXmlReport(core, sample, nullptr).IsDone());
    FillSummaryFromDataset(core);  // the caller's part of a load
    ASSERT_GE(core.Summary.RecordCount(), 7);
    watch.Changes = 0;
    EXPECT_TRUE(LoadXmlReport(core, file, nullptr).IsFailed()) << S(file);
    EXPECT_TRUE(core.Summary.IsOpen()) << S(file);
    EXPECT_EQ(core.Summary.RecordCount(), 0) << S(file);
    EXPECT_EQ(watch.Changes, 1) << "the grid is told: " << S(file);
  }
}

TEST_F(ReaderTest, AFolderOrAnUnreadableFileIsRefusedClearly) {
  QDir().mkpath(prog_.Path("mapa.xml"));
  const kavrel::StepResult folder = LoadXmlReport(*core_, prog_.Path("mapa.xml"), &tree_);
  EXPECT_TRUE(folder.IsFailed()) << "a folder was read";
  EXPECT_TRUE(folder.Message.contains("Datoteka ne postoji!")) << S(folder.Message);
  const QString locked = Write("zakljucano.xml", "<R/>");
  QFile::setPermissions(locked, QFileDevice::Permissions());
  if (QFile(locked).open(QIODevice::ReadOnly))
    GTEST_SKIP() << "running with rights to read anything";
  const kavrel::StepResult unreadable = LoadXmlReport(*core_, locked, &tree_);
  EXPECT_TRUE(unreadable.IsFailed()) << "an unreadable file was read";
  EXPECT_TRUE(unreadable.Message.contains(locked)) << S(unreadable.Message);
}

// A well-formed file of something else is refused, not loaded as a report of zeros.
TEST_F(ReaderTest, AFileThatIsNoReportIsRefused) {
  const kavrel::StepResult r = LoadXmlReport(*core_, Fixture("not_a_report.xml"), &tree_);
  EXPECT_TRUE(r.IsFailed());
  EXPECT_TRUE(r.Message.startsWith("Datoteka nije OPZ-STAT-1 izvještaj")) << S(r.Message);
  EXPECT_TRUE(r.Message.contains("Narudzba")) << S(r.Message);
  EXPECT_EQ(Rows("Kupac"), 0);
  EXPECT_TRUE(tree_.Items.empty());
}

// The form holds cents: more decimals are rounded on the digits (19091.975 would go down as
// a double) and each rounding is named at its line.
TEST_F(ReaderTest, MoreThanTwoDecimalsAreRoundedAndNamed) {
  ASSERT_TRUE(LoadXmlReport(*core_, Fixture("amounts_with_more_decimals.xml"), &tree_).IsDone());
  const QStringList lines = FindingLines(core_->LoadFindings);
  const QString where =
      QStringLiteral("kupac 48271639504, Građevinski obrt Đurđević, račun 2023-1187: ");
  const QString fix = QStringLiteral(" Provjerite iznos; obrazac prima iznose s dvije decimale.");
  EXPECT_EQ(lines,
            QStringList({"UPOZORENJE redak 21, " + where +
                             "Iznos računa \"19091.975\" ima više od dvije decimale: zaokružen "
                             "je na 19091.98." +
                             fix,
                         "UPOZORENJE redak 22, " + where +
                             "Iznos PDV-a \"0.995\" ima više od dvije decimale: zaokružen je na "
                             "1.00." +
                             fix,
                         "UPOZORENJE redak 23, " + where +
                             "Plaćeni iznos \"-0.004\" ima više od dvije decimale: zaokružen je "
                             "na 0.00." +
                             fix}))
      << S(lines.join('\n'));
  EXPECT_EQ(RowsAfterWrite(QStringLiteral(
                "select cast(R6 as varchar(20)) || '|' || cast(R7 as varchar(20)) || '|' || "
                "cast(R9 as varchar(20)) from RACUN")),
            QStringList{QStringLiteral("19091.98|1.00|0.00")});
}

// An amount with a decimal comma is read as meant and named with its line.
TEST_F(ReaderTest, ADecimalCommaIsReadAsThePointItStandsFor) {
  ASSERT_TRUE(LoadXmlReport(*core_, Fixture("amounts_with_decimal_comma.xml"), &tree_).IsDone());
  EXPECT_EQ(Cell("Racun", 0, "R6"), "3840.50");
  ASSERT_EQ(core_->LoadFindings.size(), 1u);
  const kavrel::Finding& f = core_->LoadFindings[0];
  ExpectFindingAt(
      f, {kavrel::Severity::Warning, "redak 21", "kupac 48271639504, Građevinski obrt Đurđević",
          "2023-1187", "Iznos računa", "3840,50"});
  // And the database gets the amount, not NULL (0,00 in the totals).
  EXPECT_EQ(RowsAfterWrite(QStringLiteral("select cast(R6 as varchar(20)) from RACUN")),
            QStringList{QStringLiteral("3840.50")});
}

// A word for an amount, a day that does not exist and a date in the local form are errors
// at their lines; the database gets NULL and the write does not name them again.
TEST_F(ReaderTest, ValuesThatAreNoneAreErrorsAtTheirLines) {
  ASSERT_TRUE(LoadXmlReport(*core_, Fixture("values_that_are_none.xml"), &tree_).IsDone());
  const QStringList lines = FindingLines(core_->LoadFindings);
  const QStringList expected = {
      "GREŠKA redak 18, kupac 48271639504, Kupac Jedan, račun 2024-7: Datum računa "
      "\"31.2.2024\" nije postojeći datum. Upišite datum kao gggg-mm-dd, npr. 2024-03-31.",
      // A date, only not in the file's form: named with the form it must take.
      "GREŠKA redak 19, kupac 48271639504, Kupac Jedan, račun 2024-7: Datum dospijeća "
      "\"30.3.2024.\" nije u obliku gggg-mm-dd. Upišite 2024-03-30.",
      "GREŠKA redak 21, kupac 48271639504, Kupac Jedan, račun 2024-7: Iznos PDV-a \"tisuću\" nije "
      "iznos. Upišite iznos brojkama s decimalnom točkom, npr. 1234.56.",
  };
  EXPECT_EQ(lines, expected) << S(lines.join('\n'));
  EXPECT_EQ(
      RowsAfterWrite(QStringLiteral("select coalesce(cast(R3 as varchar(10)), 'NULL') || '|' || "
                                    "coalesce(cast(R4 as varchar(10)), 'NULL') || '|' || "
                                    "coalesce(cast(R7 as varchar(20)), 'NULL') from RACUN")),
      QStringList{QStringLiteral("NULL|NULL|NULL")});
  EXPECT_EQ(core_->LoadFindings.size(), 3u);
}

// Lengths the official schema allows reach the database whole: an invoice number of 59, a
// foreign tax number of 23, a taxpayer's name of 105 characters. A longer one is named.
TEST_F(ReaderTest, ValuesTheSchemaAllowsAreNeverCut) {
  ASSERT_TRUE(LoadXmlReport(*core_, Fixture("long_valid_values.xml"), &tree_).IsDone());
  ASSERT_TRUE(WriteProjectDatabase(*core_).IsDone());
  TFW_Connection& db = core_->Fw.Connection;
  EXPECT_EQ(SelectRows(db,
                       QStringLiteral("select char_length(trim(R2)) || '|' || "
                                      "char_length(trim(K3)) from RACUN order by R3"),
                       TrimControl),
            (QStringList{"59|23", "0|23"}));
  EXPECT_EQ(SelectRows(db, QStringLiteral("select char_length(trim(NAZIV)) from POREZNIOBVEZNIK"),
                       TrimControl),
            QStringList{"105"});
  ASSERT_EQ(core_->LoadFindings.size(), 1u);
  const kavrel::Finding& f = core_->LoadFindings[0];
  EXPECT_EQ(f.Level, kavrel::Severity::Error);
  EXPECT_EQ(S(f.Field), "Broj računa");
  EXPECT_EQ(f.Value, QString(129, QLatin1Char('9')));
  EXPECT_TRUE(f.Problem.contains("129 znakova") && f.Problem.contains("najviše 128"))
      << S(f.Problem);
  EXPECT_TRUE(f.Place.startsWith("redak ")) << S(f.Place);
}

}  // namespace
