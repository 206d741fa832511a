// The "Validate" command: a parse with document type validation whose every complaint is
// written to the run log as the two lines "Line: l,c" and "Error: message".
#include "readertest.h"
#include "util/fw_error.h"

namespace {

// Validation results are judged in two ways that must agree: the count Validate returns and the
// pairs of lines it adds to the core's log. Place sets up a document with opz_mini.dtd beside it;
// tests that need no such DTD use Fixture or Write instead.
class ValidateTest : public ReaderTest {
 protected:
  // Copies a fixture (and the DTD) into folder below the test's folder; returns its path.
  QString Place(const QString& fixture, const QString& folder = QString()) {
    // An empty folder means the test's root. The DTD goes into the same folder as the document
    // even for fixtures that name another DTD or none.
    const QString dir = folder.isEmpty() ? prog_.Root() : prog_.Path(folder);
    QDir().mkpath(dir);
    CopyFixture(QStringLiteral("tests/fixtures/xml/opz_mini.dtd"), dir + "/opz_mini.dtd");
    return CopyFixture(QStringLiteral("tests/fixtures/xml/") + fixture, dir + '/' + fixture);
  }
  // Returns the number of complaints, not of log lines: 3 complaints leave 6 lines.
  int Validate(const QString& file) { return ValidateXmlFile(*core_, file); }
};

// The earlier line must survive, so validation adds to the log and does not clear it.
TEST_F(ValidateTest, AValidDocumentLogsNothing) {
  core_->LogLine("before");
  EXPECT_EQ(Validate(Place("dtd_valid.xml")), 0);
  EXPECT_EQ(core_->Log(), QStringList({" before"}));
}

TEST_F(ValidateTest, EachErrorGivesALineAndAnErrorLine) {
  EXPECT_EQ(Validate(Place("dtd_invalid.xml")), 3);
  EXPECT_EQ(core_->Log(),
            QStringList({"Line: 9,13",
                         "Error: Element Kupac content does not follow the DTD, expecting (K1 , K2 "
                         ", K3 , K4), got (K1 K3 K4 )",
                         "Line: 15,22", "Error: No declaration for element K5", "Line: 16,13",
                         "Error: Element Kupac content does not follow the DTD, expecting (K1 , K2 "
                         ", K3 , K4), got (K1 K2 K3 K4 K5 )"}))
      << S(core_->Log());
}

// The folder name has spaces, a letter outside ASCII and a literal %20. Were the path unescaped
// like a URI, %20 would turn into a space and the DTD would be sought in a folder that does not
// exist.
TEST_F(ValidateTest, TheDtdIsFoundBesideTheDocumentInAnyFolder) {
  EXPECT_EQ(Validate(Place("dtd_valid.xml", QString::fromUtf8("mapa s razmakom č%20"))), 0)
      << S(core_->Log());
}

TEST_F(ValidateTest, ADocumentWithoutItsDtdIsReported) {
  // The first string picks the document, the rest are fragments its log must contain. "primjer" is
  // a marker for the sample in data, which is copied without a DTD.
  const QStringList cases[] = {
      // The official reports carry no document type at all.
      {"primjer", "Error: Validation failed: no DTD found !"},
      {"dtd_missing.xml", "nema_ga.dtd", "Error: Validation failed: no DTD found !"},
  };
  for (const QStringList& c : cases) {
    // Validation appends, so without this the second case would also see the first one's lines.
    core_->ClearLog();
    const QString file = c[0] == "primjer"
                             ? CopyFixture("data/primjer.xml", prog_.Path("primjer.xml"))
                             : Place(c[0]);
    EXPECT_GE(Validate(file), 1) << S(c[0]);
    const QString log = core_->Log().join('\n');
    for (const QString& fragment : c.mid(1)) EXPECT_TRUE(log.contains(fragment)) << S(log);
    // The two-line form throughout.
    ASSERT_EQ(core_->Log().size() % 2, 0) << S(log);
    // The size was just asserted even, so i + 1 stays in range.
    for (int i = 0; i < core_->Log().size(); i += 2) {
      EXPECT_TRUE(core_->Log()[i].startsWith("Line: ")) << S(log);
      EXPECT_TRUE(core_->Log()[i + 1].startsWith("Error: ")) << S(log);
    }
  }
}

// libxml2 breaks this message before "Bytes:"; the break must become a space, or the pairs of
// lines would shift. 0x9A cannot begin a UTF-8 character. Entries 2 and 3 are the second
// complaint's pair.
TEST_F(ValidateTest, AMessageOfSeveralLinesStaysOneErrorLine) {
  EXPECT_EQ(Validate(Fixture("utf8_declared_cp1250_bytes.xml")), 2);
  ASSERT_EQ(core_->Log().size(), 4) << S(core_->Log());
  EXPECT_EQ(core_->Log()[2], "Line: 4,18");
  EXPECT_EQ(core_->Log()[3],
            "Error: Input is not proper UTF-8, indicate encoding ! Bytes: 0x9A 0x65 0xE6 0x65");
}

// The missing DTD is only a validity error, so parsing goes on to the mismatched tag and both are
// counted.
TEST_F(ValidateTest, ANotWellFormedFileIsReportedWithItsPosition) {
  EXPECT_EQ(Validate(Fixture("mismatched_tag.xml")), 2);
  EXPECT_EQ(core_->Log(),
            QStringList({"Line: 2,12", "Error: Validation failed: no DTD found !", "Line: 4,15",
                         "Error: Opening and ending tag mismatch: K1 line 4 and K2"}))
      << S(core_->Log());
}

TEST_F(ValidateTest, ExternalEntitiesAreNotReadEvenWhenValidating) {
  // Both files carry a marker word that the log is searched for below.
  Write("kanarinac.txt", "KANARINAC-TEKST");
  Write("kanarinac.dtd", "<!ENTITY tajna \"KANARINAC-DTD\">");
  for (const char* f : {"xxe_external_entity.xml", "xxe_parameter_entity.xml"}) {
    core_->ClearLog();
    EXPECT_GE(Validate(Fixture(f)), 1) << f;
    const QString log = core_->Log().join('\n');
    EXPECT_TRUE(log.contains("External entity not loaded")) << S(log);
    EXPECT_FALSE(log.contains("KANARINAC")) << S(log);
    EXPECT_FALSE(log.contains("root:")) << S(log);
  }
}

// The document's DTD is read, but nothing it names in turn: a parameter entity with an
// address of its own is refused like one in the document, wherever it points.
TEST_F(ValidateTest, TheDtdCannotReadOtherFiles) {
  // Were it read, Tajna would be declared and valid.
  const QString secret = Write("tajna.ent", "<!ELEMENT Tajna (#PCDATA)>");
  const QString xml = Write("r.xml",
                            "<?xml version=\"1.0\"?>\n<!DOCTYPE r SYSTEM \"opis.dtd\">\n"
                            "<r><Tajna>x</Tajna></r>\n");
  const QString absolute = QDir(secret).absolutePath();
  const QStringList ids = {"tajna.ent", absolute, "file://" + absolute, "/etc/hostname"};
  for (const QString& id : ids) {
    // The reference %p; is what asks for the entity's content; declaring it alone would load
    // nothing. Only the DTD changes between rounds, the document stays.
    Write("opis.dtd", "<!ELEMENT r (Tajna)>\n<!ENTITY % p SYSTEM \"" + id.toUtf8() + "\">\n%p;\n");
    core_->ClearLog();
    // At least two: the refused entity and Tajna, left undeclared by it.
    EXPECT_GE(Validate(xml), 2) << S(id);
    const QString log = core_->Log().join('\n');
    // A relative name is reported resolved against the DTD's folder, an absolute path or file URL
    // as it was written.
    const QString target = id.startsWith('/') || id.startsWith("file:") ? id : absolute;
    EXPECT_TRUE(log.contains("Error: External entity not loaded: " + target)) << S(log);
    EXPECT_TRUE(log.contains("Error: No declaration for element Tajna")) << S(log);
    EXPECT_FALSE(log.contains("No declaration for element r")) << "the DTD itself is read";
  }
}

// A missing file is thrown as TKavrelError, not counted as a complaint, while LoadXmlReport
// returns a failed result for it.
TEST_F(ValidateTest, AMissingFileIsAClearError) {
  try {
    Validate(prog_.Path("nema.xml"));
    FAIL() << "no error";
  } catch (const TKavrelError& e) {
    EXPECT_TRUE(e.Message().contains("Datoteka ne postoji!")) << S(e.Message());
  }
}

}  // namespace
