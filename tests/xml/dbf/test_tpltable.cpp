// The template table the build makes from settings/tpl, read by our reader and by an
// independent one (Debian's python3-dbfread), and the rules for picking fragments.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "testsupport.h"
#include "xml/dbf/codepage.h"
#include "xml/dbf/dbf.h"
#include "xml/dbf/tpltable.h"

namespace {

// Checks the fragment table from both ends. The first three tests take the table the build
// produced and compare its rows with the fragment files in the source tree, through
// ReadTemplateTable, through the raw TDbfTable records and through a Python reader. The last two
// write small tables into a temporary folder to pin down which row is picked and which input is
// refused. The kind number ties it together: it indexes the fragments, the table's records and the
// file names alike.
QString BuiltTemplate() { return ProgramDir() + "/settings/TPL_XML.DBF"; }
QByteArray FragmentFile(int kind) {
  return ReadAll(SourceDir() + "/settings/tpl/" + TplKindName(kind) + ".xml");
}

TEST(TemplateTable, BuiltTableHoldsTheFragmentFiles) {
  TTemplateFragments tpl;
  QString error;
  ASSERT_TRUE(ReadTemplateTable(BuiltTemplate(), tpl, &error)) << error.toStdString();
  for (int k = 0; k < kTplKindCount; ++k) {
    EXPECT_TRUE(tpl.Present[k]) << TplKindName(k).toStdString();
    // An empty fragment would equal an empty row, so without this the comparison below could pass
    // with nothing stored.
    EXPECT_FALSE(FragmentFile(k).isEmpty());
    // The fragment files are UTF-8, so METAPODACI matches only if the reader converts its stored
    // CP1250 text back.
    EXPECT_EQ(tpl.Text[k], FragmentFile(k)) << TplKindName(k).toStdString();
  }
  EXPECT_TRUE(tpl.Text[tkMetapodaci].contains("Elektronički obrazac"));
}

TEST(TemplateTable, MetadataIsStoredInCp1250) {
  TDbfTable t;
  QString error;
  ASSERT_TRUE(t.ReadFile(BuiltTemplate(), &error)) << error.toStdString();
  // 0x83 in the first byte marks a dBASE III table with a memo file.
  EXPECT_EQ(t.Version(), 0x83);
  // Must stop the test here, because the records are indexed by kind below.
  ASSERT_EQ(t.Records().size(), size_t(kTplKindCount));
  const TDbfRecord& meta = t.Records()[tkMetapodaci];
  EXPECT_EQ(meta.Values[0], "METAPODACI");
  EXPECT_TRUE(meta.Values[1].contains("Elektroni\xE8ki")) << "č as the CP1250 byte 0xE8";
  EXPECT_EQ(t.Records()[tkRoot].Values[1], FragmentFile(tkRoot)) << "the others byte for byte";
}

// dbfread decodes memo text with one code page for the whole table; latin-1 maps every
// byte to itself, so the stored bytes come back unchanged for comparison.
TEST(TemplateTable, IndependentReaderAgrees) {
  // The memo travels as hex, so the JSON output stays plain ASCII whatever bytes the row holds.
  const QString script = QStringLiteral(
      "import dbfread, json, sys\n"
      "t = dbfread.DBF(sys.argv[1], encoding='latin-1')\n"
      "print(json.dumps({'fields': [f.name + ':' + f.type for f in t.fields],\n"
      "  'rows': [[r['XML_NODE'], r['XML'].encode('latin-1').hex()] for r in t]}))\n");
  QString out;
  ASSERT_EQ(RunCommand("/usr/bin/python3", {"-c", script, BuiltTemplate()}, &out), 0)
      << out.toStdString();
  const QJsonObject doc = QJsonDocument::fromJson(out.toUtf8()).object();
  EXPECT_EQ(doc["fields"].toVariant().toStringList(), QStringList({"XML_NODE:C", "XML:M"}));
  const QVariantList rows = doc["rows"].toVariant().toList();
  ASSERT_EQ(rows.size(), kTplKindCount) << out.toStdString();
  for (int k = 0; k < kTplKindCount; ++k) {
    const QStringList row = rows[k].toStringList();
    QByteArray expected = FragmentFile(k);
    QString error;
    // Only this fragment is stored in another code page than its file; the other rows are compared
    // with the raw file bytes.
    if (k == tkMetapodaci) {
      ASSERT_TRUE(ConvertCodePage(expected, "UTF-8", "CP1250", &expected, &error));
    }
    EXPECT_EQ(row[0], TplKindName(k));
    EXPECT_EQ(QByteArray::fromHex(row[1].toLatin1()), expected) << TplKindName(k).toStdString();
  }
}

TEST(TemplateTable, FirstLiveExactRowWins) {
  QTemporaryDir dir;
  const QString path = dir.filePath("TPL_XML.DBF");
  QString error;
  // Near misses surround the two valid ROOT rows: a lower-case name before them and a name with a
  // leading blank after. RACUN is left out, and the read must still succeed.
  ASSERT_TRUE(WriteTemplateTable(path,
                                 {{"root", "lower case"},
                                  {"ROOT", "\xEF\xBB\xBF<first/>"},
                                  {"ROOT", "<second/>"},
                                  {"METAPODACI", "Elektronički"},
                                  {" END", "leading blank"}},
                                 &error))
      << error.toStdString();
  TTemplateFragments tpl;
  ASSERT_TRUE(ReadTemplateTable(path, tpl, &error)) << error.toStdString();
  EXPECT_EQ(tpl.Text[tkRoot], "<first/>") << "case-sensitive, first match, byte-order mark dropped";
  EXPECT_EQ(tpl.Text[tkMetapodaci], "Elektronički");
  EXPECT_FALSE(tpl.Present[tkEnd]);
  EXPECT_FALSE(tpl.Present[tkRacun]);

  // A deleted first row gives way to the next one.
  QByteArray dbf = ReadAll(path);
  // Header 32, two field descriptors of 32 each and one terminator byte put the first record at
  // 97. A record takes 31 bytes: deletion flag, 20 for the name, 10 for the memo reference. Offset
  // 128 is thus the flag of the second record, the first "ROOT" row, and '*' marks it deleted.
  dbf[32 + 64 + 1 + 31] = '*';
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(dbf);
  // Flushes the buffered bytes; f is still in scope when the table is read again.
  f.close();
  ASSERT_TRUE(ReadTemplateTable(path, tpl, &error)) << error.toStdString();
  // The same tpl is reused, so this also shows that a second read replaces the earlier text.
  EXPECT_EQ(tpl.Text[tkRoot], "<second/>");
}

TEST(TemplateTable, BadTablesAreRefused) {
  QTemporaryDir dir;
  QString error;
  TTemplateFragments tpl;
  EXPECT_FALSE(ReadTemplateTable(dir.filePath("NONE.DBF"), tpl, &error));
  EXPECT_TRUE(error.contains("ne postoji")) << error.toStdString();

  const QString noColumn = dir.filePath("NOCOL.DBF");
  ASSERT_TRUE(
      WriteDbfFiles(noColumn, {{"XML_NODE", 'C', 20}, {"TEXT", 'M', 10}}, {{"ROOT", "x"}}, &error));
  EXPECT_FALSE(ReadTemplateTable(noColumn, tpl, &error));
  EXPECT_TRUE(error.contains("nema stupac XML")) << error.toStdString();

  const QString badUtf8 = dir.filePath("BAD.DBF");
  // A lone 0xE8 opens a three-byte UTF-8 sequence that never continues. Writing accepts it and
  // only reading refuses it, counting records from 1.
  ASSERT_TRUE(WriteTemplateTable(badUtf8, {{"ROOT", "ok"}, {"RACUN", "\xE8"}}, &error));
  EXPECT_FALSE(ReadTemplateTable(badUtf8, tpl, &error));
  EXPECT_TRUE(error.contains("zapis 2 (RACUN)")) << error.toStdString();

  // A METAPODACI fragment that cannot be stored in CP1250 stops the build of the table.
  EXPECT_FALSE(WriteTemplateTable(dir.filePath("CYR.DBF"), {{"METAPODACI", "Жж"}}, &error));
  // The failed write must leave no table behind that a later step could take for a finished one.
  EXPECT_FALSE(QFile::exists(dir.filePath("CYR.DBF")));
}

}  // namespace
