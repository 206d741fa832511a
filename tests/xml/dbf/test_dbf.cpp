// The dBase reader and writer: round trips, the code-page helper, and broken tables that
// must give a clear error naming the place instead of a crash or a read out of bounds.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "testsupport.h"
#include "xml/dbf/codepage.h"
#include "xml/dbf/dbf.h"

namespace {

// Builds tables in memory or copies fixtures to a temporary folder, reads them back through
// TDbfTable, and checks both the data and the error text. BuildDbf fills a table buffer and a memo
// buffer that Read takes together, while WriteDbfFiles and ReadFile work on a pair of files side
// by side. These two fields are the layout shared by the in-memory tests: a record is 31 bytes,
// one for the deletion flag, 20 for the name and 10 for the memo block number. The code-page
// conversion is tested separately at the end.
const std::vector<TDbfFieldDef> kFields = {{QStringLiteral("XML_NODE"), 'C', 20},
                                           {QStringLiteral("XML"), 'M', 10}};

// Fixture also becomes the name of the generated test, so it must be unique and hold only letters,
// digits and underscores.
struct TBrokenCase {
  const char* Fixture;   // tests/xml/dbf/fixtures/<name>.dbf (and .dbt when there is one)
  const char* Expected;  // part of the error text
};

class DbfBroken : public ::testing::TestWithParam<TBrokenCase> {};

TEST_P(DbfBroken, GivesAClearError) {
  QTemporaryDir dir;
  const QString name = QString::fromLatin1(GetParam().Fixture);
  const QString dbf = CopyFixture(QStringLiteral("tests/xml/dbf/fixtures/") + name + ".dbf",
                                  dir.filePath(name + ".dbf"));
  const QString src = SourceDir() + "/tests/xml/dbf/fixtures/" + name + ".dbt";
  // A fixture with no memo file is copied alone, so the reader then finds none beside the table.
  if (QFile::exists(src))
    CopyFixture("tests/xml/dbf/fixtures/" + name + ".dbt", dir.filePath(name + ".dbt"));
  TDbfTable t;
  QString error;
  EXPECT_FALSE(t.ReadFile(dbf, &error));
  EXPECT_TRUE(error.contains(QString::fromUtf8(GetParam().Expected))) << error.toStdString();
  EXPECT_TRUE(error.contains(name)) << "the error names the file: " << error.toStdString();
  // A failed read must leave no records behind, not even the sound ones that precede the fault.
  EXPECT_TRUE(t.Records().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, DbfBroken,
    ::testing::Values(TBrokenCase{"truncated_header", "zaglavlje tablice je nepotpuno"},
                      TBrokenCase{"header_past_end", "zaglavlje tablice je nepotpuno"},
                      TBrokenCase{"unknown_version", "nepoznata vrsta dBase tablice (0x30)"},
                      TBrokenCase{"no_field_terminator", "opis polja 3 izlazi iz zaglavlja"},
                      TBrokenCase{"record_length_mismatch", "duljina zapisa u zaglavlju (40)"},
                      TBrokenCase{"truncated_records", "zapis 4 nedostaje"},
                      TBrokenCase{"bad_deletion_flag", "zapis 2 nema ispravnu oznaku brisanja"},
                      TBrokenCase{"missing_dbt", "nedostaje datoteka"},
                      TBrokenCase{"memo_past_end", "zapis 3, polje XML: blok 57 je izvan datoteke"},
                      TBrokenCase{"bad_block_number",
                                  "zapis 3, polje XML: neispravan broj bloka \"12ab\""},
                      TBrokenCase{"memo_without_end", "zapis 1, polje XML: tekst u bloku 1"}),
    [](const auto& info) { return std::string(info.param.Fixture); });

TEST(Dbf, ValidFixtureReads) {
  QTemporaryDir dir;
  const QString dbf = CopyFixture("tests/xml/dbf/fixtures/valid.dbf", dir.filePath("valid.dbf"));
  CopyFixture("tests/xml/dbf/fixtures/valid.dbt", dir.filePath("valid.dbt"));
  TDbfTable t;
  QString error;
  // The read and the record count are asserted, not just expected, because the lines below index
  // into the records.
  ASSERT_TRUE(t.ReadFile(dbf, &error)) << error.toStdString();
  ASSERT_EQ(t.Records().size(), 3u);
  // The name comes back without the padding of its fixed-width field, while the memo keeps its
  // final line break.
  EXPECT_EQ(t.Records()[1].Values[0], "RACUN");
  EXPECT_EQ(t.Records()[1].Values[1], "<r/>\n");
}

// Every prefix of a valid table is either read or refused; none reads past its bytes
// (run under the sanitizer build to see the difference).
TEST(Dbf, EveryTruncationIsRefusedCleanly) {
  QByteArray dbf, dbt;
  QString error;
  ASSERT_TRUE(BuildDbf(kFields, {{"ROOT", "<a>"}, {"END", "</a>"}}, &dbf, &dbt, &error));
  // The longest prefix tried lacks two bytes; a table short of only its last byte is left out, so
  // this test makes no claim about it.
  for (qsizetype n = 0; n < dbf.size() - 1; ++n) {
    TDbfTable t;
    const QByteArray part = dbf.left(n);
    EXPECT_FALSE(t.Read(part, &dbt, &error)) << "prefix " << n;
  }
  // Up to the end marker of the last memo (block 2, four bytes of text).
  for (qsizetype n = 0; n <= 2 * 512 + 4; ++n) {
    TDbfTable t;
    // Block 2 starts at byte 1024 and its text fills bytes 1024 to 1027. The longest prefix, 1028
    // bytes, thus holds all the text but no end marker, and must still be refused.
    const QByteArray part = dbt.left(n);
    EXPECT_FALSE(t.Read(dbf, &part, &error)) << "memo prefix " << n;
  }
}

// Random damage to the header, records and memo file: every read either succeeds or
// names its fault, and a successful read only holds bytes of the files.
TEST(Dbf, RandomDamageNeverReadsOutOfBounds) {
  QByteArray dbf, dbt;
  QString error;
  ASSERT_TRUE(BuildDbf(kFields, {{"ROOT", "<a>"}, {"RACUN", QByteArray(700, 'r')}, {"END", "</a>"}},
                       &dbf, &dbt, &error));
  // A fixed seed repeats the same damage on every run, so a failing round can be reproduced.
  quint32 seed = 12345;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  int refused = 0;
  for (int i = 0; i < 3000; ++i) {
    // Each round starts from fresh copies, so damage does not pile up and at most three bytes
    // differ from the valid files.
    QByteArray d = dbf, m = dbt;
    for (int k = 0; k < 3; ++k) {
      QByteArray& target = next() % 4 == 0 ? m : d;
      // The value comes from the top byte because the low bits of a generator of this kind repeat
      // after short periods.
      target[next() % target.size()] = char(next() >> 24);
    }
    TDbfTable t;
    // Clearing the text keeps a message from an earlier round from passing for this round's error.
    error.clear();
    if (!t.Read(d, &m, &error)) {
      EXPECT_FALSE(error.isEmpty());
      ++refused;
      continue;
    }
    for (const TDbfRecord& r : t.Records())
      for (const QByteArray& v : r.Values) EXPECT_LE(v.size(), m.size() + d.size());
  }
  // If no round were refused, the check for an error message would never have run.
  EXPECT_GT(refused, 0);
}

TEST(Dbf, RoundTripKeepsBytesAndDeletedFlag) {
  QByteArray bigMemo(1500, 'x');  // spans three blocks
  // Byte 700 lies in the second block, so a line break away from a block edge is covered too.
  bigMemo[700] = '\n';
  // The rows cover an empty memo, a name that fills all 20 bytes of its field, a memo over several
  // blocks, and raw UTF-8 with CR LF.
  const std::vector<std::vector<QByteArray>> rows = {{"A", "one line"},
                                                     {"B", QByteArray()},
                                                     {"LONGEST_NODE_NAME_20", bigMemo},
                                                     {"D", "\xC4\x8D\xC4\x87 \r\n{X-Y}"}};
  QByteArray dbf, dbt;
  QString error;
  ASSERT_TRUE(BuildDbf(kFields, rows, &dbf, &dbt, &error)) << error.toStdString();
  // The header takes 32 bytes, the two field descriptors 64 and the terminator 1, so the first
  // record starts at 97. Adding its 31 bytes gives 128, the flag byte of the second record.
  dbf[32 + 64 + 1 + 31] = '*';  // mark the second record deleted
  TDbfTable t;
  ASSERT_TRUE(t.Read(dbf, &dbt, &error)) << error.toStdString();
  ASSERT_EQ(t.Fields().size(), 2u);
  EXPECT_EQ(t.Fields()[0].Name, "XML_NODE");
  EXPECT_EQ(t.Fields()[1].Type, 'M');
  // 0x83 is the dBase III version byte for a table with a memo file.
  EXPECT_EQ(t.Version(), 0x83);
  ASSERT_EQ(t.Records().size(), rows.size());
  for (size_t r = 0; r < rows.size(); ++r) {
    EXPECT_EQ(t.Records()[r].Values[0], rows[r][0]) << r;
    EXPECT_EQ(t.Records()[r].Values[1], rows[r][1]) << r;
    // A deleted record is still returned with its values and only carries the flag; skipping it is
    // left to the caller.
    EXPECT_EQ(t.Records()[r].Deleted, r == 1) << r;
  }
  // Field names are found regardless of case, and an unknown one gives -1.
  EXPECT_EQ(t.FieldIndex("xml_node"), 0);
  EXPECT_EQ(t.FieldIndex("NONE"), -1);
}

TEST(Dbf, WriterRefusesWhatTheFormatCannotHold) {
  struct Case {
    std::vector<TDbfFieldDef> Fields;
    std::vector<std::vector<QByteArray>> Rows;
    const char* Expected;
  };
  // Each row breaks one rule: a name one byte too long for its field, 0x1A inside a memo, where it
  // would end the text early, too few values for the fields, a lower-case field name, an
  // unsupported type, a memo field not 10 wide, and no fields at all.
  const std::vector<Case> cases = {
      {kFields, {{QByteArray(21, 'N'), "x"}}, "dulja od 20"},
      {kFields, {{"ROOT", "a\x1a"}}, "0x1A"},
      {kFields, {{"ROOT"}}, "1 vrijednosti umjesto 2"},
      {{{"lower", 'C', 5}}, {}, "Neispravan naziv"},
      {{{"N", 'N', 5}}, {}, "nije podržana"},
      {{{"M", 'M', 4}}, {}, "duljina mora biti 10"},
      {{}, {}, "barem jedno polje"},
  };
  for (const Case& c : cases) {
    QByteArray dbf, dbt;
    QString error;
    EXPECT_FALSE(BuildDbf(c.Fields, c.Rows, &dbf, &dbt, &error)) << c.Expected;
    EXPECT_TRUE(error.contains(QString::fromUtf8(c.Expected))) << error.toStdString();
  }
}

TEST(Dbf, FailedWriteKeepsTheOldTable) {
  QTemporaryDir dir;
  const QString path = dir.filePath("T.DBF");
  QString error;
  ASSERT_TRUE(WriteDbfFiles(path, kFields, {{"ROOT", "old"}}, &error)) << error.toStdString();
  const QByteArray oldDbf = ReadAll(path), oldDbt = ReadAll(dir.filePath("T.DBT"));
  // The first row is valid and only the second is refused, so a writer that replaced files as it
  // went would already have damaged the old table.
  EXPECT_FALSE(WriteDbfFiles(path, kFields, {{"ROOT", "new"}, {"BAD", "a\x1a"}}, &error));
  EXPECT_EQ(ReadAll(path), oldDbf);
  EXPECT_EQ(ReadAll(dir.filePath("T.DBT")), oldDbt);
  // Only the table and its memo may remain; hidden files are listed too, so a temporary with a
  // leading dot would be counted.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2)
      << "no temporary left";
  // A folder that does not exist: nothing written, a message naming the file.
  EXPECT_FALSE(WriteDbfFiles(dir.filePath("none/T.DBF"), kFields, {{"ROOT", "x"}}, &error));
  // The text checked stops before the last letter, so the message may name either the table or its
  // memo file.
  EXPECT_TRUE(error.contains("none/T.DB")) << error.toStdString();
}

// The memo extension follows the case of the table's own. A dot in a folder name is not taken for
// an extension, so a table without one gets .DBT added.
TEST(Dbf, MemoFileBesideTable) {
  EXPECT_EQ(MemoFilePath("/a/TPL_XML.DBF"), "/a/TPL_XML.DBT");
  EXPECT_EQ(MemoFilePath("/a/t.dbf"), "/a/t.dbt");
  EXPECT_EQ(MemoFilePath("/a.b/t"), "/a.b/t.DBT");
}

TEST(CodePage, Cp1250RoundTripAndErrors) {
  const QByteArray utf8 = QStringLiteral("Elektronički obrazac: čćžšđ ČĆŽŠĐ").toUtf8();
  QByteArray cp, back;
  QString error;
  ASSERT_TRUE(ConvertCodePage(utf8, "UTF-8", "CP1250", &cp, &error)) << error.toStdString();
  // CP1250 uses one byte for each character, so the size must equal the QString length and not
  // that of the UTF-8 bytes.
  EXPECT_EQ(cp.size(), QStringLiteral("Elektronički obrazac: čćžšđ ČĆŽŠĐ").size());
  EXPECT_EQ(static_cast<unsigned char>(cp[9]), 0xE8);  // č
  ASSERT_TRUE(ConvertCodePage(cp, "CP1250", "UTF-8", &back, &error));
  EXPECT_EQ(back, utf8);
  // 0x81 is not defined in CP1250; a Cyrillic letter has no place in it.
  EXPECT_FALSE(ConvertCodePage("ab\x81", "CP1250", "UTF-8", &back, &error));
  // The position counts from zero: a and b are bytes 0 and 1, and the undefined byte is 2.
  EXPECT_TRUE(error.contains("bajtu 2")) << error.toStdString();
  EXPECT_FALSE(ConvertCodePage(QStringLiteral("Ж").toUtf8(), "UTF-8", "CP1250", &back, &error));
  EXPECT_FALSE(ConvertCodePage("x", "NO-SUCH-CODEPAGE", "UTF-8", &back, &error));
  // Large input crosses the conversion buffer.
  const QByteArray big = QByteArray("č").repeated(10000);
  ASSERT_TRUE(ConvertCodePage(big, "UTF-8", "CP1250", &cp, &error));
  // The input is 20000 bytes, two for each letter, and must shrink to 10000. A letter lost or
  // split where the buffer ends would change the size or the bytes.
  EXPECT_EQ(cp, QByteArray(10000, '\xE8'));
}

}  // namespace
