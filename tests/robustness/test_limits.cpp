// Inputs that ask for far more memory than they take on disk: the readers refuse them early
// with a Croatian message, and a cell or value longer than any report field costs no more
// than a bounded copy. The limits are made small here, so that each case shows its fault
// with a few kilobytes; fuzz/attacks.py makes the full-size inputs for the built program.
#include <gtest/gtest.h>
#include <libxml/tree.h>
#include <sys/stat.h>
#include <zip.h>

#include <QFile>
#include <QTextStream>
#include <functional>
#include <memory>

#include "app/cli.h"
#include "excel/wb_io.h"
#include "testsupport.h"
#include "util/fw_error.h"
#include "xml/xmlreader.h"

namespace {

// ---------------------------------------------------------------------------------------
// Workbooks

const char* const kNs = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";

// A package with one sheet "Racuni" of the given sheetData, and shared strings when given.
QString WriteXlsx(const QString& path, const QByteArray& sheetData, const QByteArray& shared = {}) {
  // Ends in a slash so that the relationship types can be appended. The namespace in the workbook
  // part is the same text without it, hence rt.left(rt.size() - 1).
  const QByteArray rt = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  QByteArray rels =
      "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas."
      "openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
      "Type=\"" +
      rt + "worksheet\" Target=\"worksheets/sheet1.xml\"/>";
  if (!shared.isEmpty())
    rels +=
        "<Relationship Id=\"rId2\" Type=\"" + rt + "sharedStrings\" Target=\"sharedStrings.xml\"/>";
  rels += "</Relationships>";
  // Name and content of the parts. The shared strings part is built in any case and skipped below
  // when no strings were given, in step with the relationship above.
  const std::vector<std::pair<const char*, QByteArray>> parts = {
      {"xl/workbook.xml",
       QByteArray("<?xml version=\"1.0\"?><workbook ") + kNs + " xmlns:r=\"" +
           rt.left(rt.size() - 1) +
           "\"><sheets><sheet name=\"Racuni\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels", rels},
      {"xl/worksheets/sheet1.xml", QByteArray("<?xml version=\"1.0\"?><worksheet ") + kNs +
                                       "><sheetData>" + sheetData + "</sheetData></worksheet>"},
      {"xl/sharedStrings.xml",
       QByteArray("<?xml version=\"1.0\"?><sst ") + kNs + ">" + shared + "</sst>"},
  };
  int code = 0;
  zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  // A fatal ASSERT needs a void function, so a failed open is recorded here and the function
  // returns by hand.
  EXPECT_NE(z, nullptr);
  if (!z) return path;
  // The buffers must live until zip_close.
  std::vector<QByteArray> keep;
  for (const auto& [name, data] : parts) {
    if (shared.isEmpty() && std::string(name) == "xl/sharedStrings.xml") continue;
    // libzip gets a bare pointer into this array. When keep grows, the QByteArray objects move but
    // their heap data stays in place, so earlier pointers remain valid.
    keep.push_back(data);
    zip_source_t* src = zip_source_buffer(z, keep.back().constData(),
                                          static_cast<zip_uint64_t>(keep.back().size()), 0);
    EXPECT_GE(zip_file_add(z, name, src, ZIP_FL_OVERWRITE), 0);
  }
  // libzip reads the sources and writes the archive at this point; until then the file is not
  // complete.
  EXPECT_EQ(zip_close(z), 0);
  return path;
}

// n cells, ten to a row from row 4 down, each made by cell(reference).
QByteArray Cells(int n, const std::function<QByteArray(const QByteArray&)>& cell) {
  // For 31 cells the loop makes rows 4 to 7: columns A to J in the first three rows, and A7 alone
  // in the last.
  QByteArray rows;
  for (int i = 0; i < n; i += 10) {
    const QByteArray r = QByteArray::number(4 + i / 10);
    rows += "<row r=\"" + r + "\">";
    for (int c = 0; c < 10 && i + c < n; ++c)
      rows += cell(QByteArray(1, static_cast<char>('A' + c)) + r);
    rows += "</row>";
  }
  return rows;
}

// Points to shared string 0, so many such cells repeat one text while adding a few bytes each to
// the file.
QByteArray SharedCell(const QByteArray& ref) { return "<c r=\"" + ref + "\" t=\"s\"><v>0</v></c>"; }
QByteArray NumberCell(const QByteArray& ref) { return "<c r=\"" + ref + "\"><v>1</v></c>"; }

// One workbook, the limits it is read under, and the outcome. A refused case needs fragment and
// leaves check null; an accepted one needs check.
struct TBookCase {
  const char* name;
  QByteArray sheetData;
  QByteArray shared;
  std::function<void(TWorkbookReadLimits&)> limits;
  bool accepted;
  const char* fragment;                         // of the refusal
  std::function<void(const TWorkbook&)> check;  // of an accepted book
};
// gtest would otherwise print the bytes of the whole structure, so the case is shown by its name.
void PrintTo(const TBookCase& c, std::ostream* os) { *os << c.name; }

class BookLimits : public ::testing::TestWithParam<TBookCase> {};

TEST_P(BookLimits, RefusedEarlyOrReadBounded) {
  QTemporaryDir dir;
  const TBookCase& c = GetParam();
  const QString path =
      WriteXlsx(dir.path() + QStringLiteral("/knjiga.xlsx"), c.sheetData, c.shared);
  // Starts from the default limits. The case lowers the ones it is about and leaves the others as
  // they are.
  TWorkbookReadLimits limits;
  c.limits(limits);
  TWorkbook book;
  QString error;
  const bool ok = ReadWorkbookFile(path, book, &error, limits);
  // Fatal, because each branch below relies on the expected outcome: an unexpected success may
  // have no check to call.
  ASSERT_EQ(ok, c.accepted) << error.toStdString();
  if (!ok) {
    EXPECT_TRUE(error.contains(QString::fromUtf8(c.fragment))) << error.toStdString();
    EXPECT_TRUE(error.contains(path)) << error.toStdString();
    // A refusal must not leave a partly read book with the caller.
    EXPECT_TRUE(book.Sheets.empty());
    return;
  }
  // The checks use Sheets[0] without looking, so the size has to be certain first.
  ASSERT_EQ(book.Sheets.size(), 1u);
  c.check(book);
}

const QByteArray kLong = "<si><t>" + QByteArray(5000, 'x') + "</t></si>";

// The cut comes before the count: a text of 5000 is kept as 1000 in each cell. So 30 cells make
// 30000, exactly the limit, and are read, while 31 cells make 31000 and are refused.
void TextLimits(TWorkbookReadLimits& l) {
  l.MaxCellText = 1000;
  l.MaxTextChars = 30000;
}

INSTANTIATE_TEST_SUITE_P(
    Workbook, BookLimits,
    ::testing::Values(
        // One long shared string in many cells: what a copied block would hold counts.
        TBookCase{"SharedStringInTooManyCells", Cells(31, SharedCell), kLong, TextLimits, false,
                  "više od 30000 znakova teksta", nullptr},
        TBookCase{"SharedStringCutInEachCell", Cells(30, SharedCell), kLong, TextLimits, true, "",
                  [](const TWorkbook& b) {
                    EXPECT_EQ(b.Sheets[0].CellCount(), 30u);
                    for (const auto& [r, row] : b.Sheets[0].Rows)
                      for (const auto& [c, cell] : row.Cells)
                        EXPECT_EQ(cell.Text, QString(1000, QChar('x')));
                  }},
        // An inline string longer than any field: a bounded copy, cut on a character.
        TBookCase{"InlineTextCut",
                  "<row r=\"4\"><c r=\"A4\" t=\"inlineStr\"><is><t>" +
                      QString(3000, QChar(0x010D)).toUtf8() + "</t></is></c></row>",
                  {},
                  TextLimits,
                  true,
                  "",
                  [](const TWorkbook& b) {
                    // Row and column count from 0, so (3, 0) is the cell A4.
                    const TCell* cell = b.Sheets[0].Find(3, 0);
                    ASSERT_NE(cell, nullptr);
                    // U+010D takes two bytes in UTF-8, yet 1000 of them are kept: the cell limit
                    // counts characters, not bytes.
                    EXPECT_EQ(cell->Text, QString(1000, QChar(0x010D)));
                  }},
        TBookCase{"TooManyStrings", Cells(1, SharedCell), kLong + kLong + kLong,
                  [](TWorkbookReadLimits& l) { l.MaxSharedStrings = 2; }, false,
                  "više od 2 tekstova", nullptr},
        TBookCase{"TooManyCells",
                  Cells(101, NumberCell),
                  {},
                  [](TWorkbookReadLimits& l) { l.MaxCells = 100; },
                  false,
                  "više od 100 ćelija s vrijednošću",
                  nullptr},
        // One cell a row makes a record a row: the rows have a limit of their own.
        TBookCase{"TooManyRows",
                  "<row r=\"4\"><c r=\"A4\"><v>1</v></c></row>"
                  "<row r=\"5\"><c r=\"B5\"><v>1</v></c></row>"
                  "<row r=\"9\"><c r=\"C9\"><v>1</v></c></row>",
                  {},
                  [](TWorkbookReadLimits& l) { l.MaxRows = 2; },
                  false,
                  "više od 2 redaka s vrijednostima",
                  nullptr},
        TBookCase{"CellsAtTheLimit",
                  Cells(100, NumberCell),
                  {},
                  [](TWorkbookReadLimits& l) { l.MaxCells = 100; },
                  true,
                  "",
                  [](const TWorkbook& b) { EXPECT_EQ(b.Sheets[0].CellCount(), 100u); }}),
    [](const ::testing::TestParamInfo<TBookCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------------------
// XML

QByteArray Repeat(const QByteArray& piece, int n) {
  QByteArray r;
  // Reserved in one go, so that appending thousands of pieces does not reallocate again and again.
  r.reserve(piece.size() * n);
  for (int i = 0; i < n; ++i) r += piece;
  return r;
}

QByteArray Doc(const QByteArray& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ObrazacOPZ>" + body + "</ObrazacOPZ>\n";
}

// One document and the limits it is parsed under. fragment decides the branch of the test: with a
// text the parse must refuse, with nullptr it must succeed and check is called.
struct TXmlCase {
  const char* name;
  QByteArray document;
  std::function<void(TXmlParseLimits&)> limits;
  const char* fragment;  // of the refusal; nullptr: read
  std::function<void(xmlDoc*)> check;
};
void PrintTo(const TXmlCase& c, std::ostream* os) { *os << c.name; }

class XmlLimits : public ::testing::TestWithParam<TXmlCase> {};

TEST_P(XmlLimits, RefusedEarlyOrReadBounded) {
  QTemporaryDir dir;
  const TXmlCase& c = GetParam();
  const QString path = WriteBytes(dir.path() + QStringLiteral("/r.xml"), c.document);
  TXmlParseLimits limits;
  c.limits(limits);
  if (c.fragment != nullptr) {
    try {
      // If the parse succeeds against expectation, the document is freed before FAIL() reports it.
      // FAIL() returns from the test and does not throw, so the handler below does not see it.
      FreeXmlDoc(ParseXmlFile(path, limits));
      FAIL() << "read";
    } catch (const TKavrelError& e) {
      EXPECT_TRUE(e.Message().contains(QString::fromUtf8(c.fragment))) << e.Message().toStdString();
      EXPECT_TRUE(e.Message().contains(path)) << e.Message().toStdString();
    }
    // The validating parse meets the same limits and says why.
    QStringList said;
    // Validation does not throw on a limit: it passes diagnostics to the callback and returns a
    // count, which has to be at least 1.
    EXPECT_GE(ValidateXmlFileWith(
                  path, [&](const TXmlDiagnostic& d) { said << d.Message; }, limits),
              1);
    EXPECT_TRUE(said.join('\n').contains(QString::fromUtf8(c.fragment)))
        << said.join('\n').toStdString();
    return;
  }
  // The deleter frees the document even when a check fails and the test returns early.
  std::unique_ptr<xmlDoc, void (*)(xmlDoc*)> doc(ParseXmlFile(path, limits), FreeXmlDoc);
  ASSERT_NE(doc, nullptr);
  c.check(doc.get());
}

QString TextOf(xmlNode* n) {
  // libxml2 allocates this copy for the caller, so it is converted to a QString first and then
  // released with xmlFree.
  xmlChar* t = xmlNodeGetContent(n);
  const QString s = QString::fromUtf8(reinterpret_cast<const char*>(t));
  xmlFree(t);
  return s;
}

// A customer with its values and no invoices: one empty element among values.
const QByteArray kKupac =
    "<Kupac><K1>1</K1><K2>1</K2><K3>48271639504</K3><K4>Obrt</K4><Racuni/></Kupac>";

// The numbers sit just past or at the limits. 600 elements with a text in each are 1200 nodes
// against 1000; 99 Racun and one Kupac make exactly 100 rows, which is allowed, while 101 are not;
// 20 texts of 1000 bytes are 20000 against 10000.
INSTANTIATE_TEST_SUITE_P(
    Xml, XmlLimits,
    ::testing::Values(
        TXmlCase{"EmptyElements", Doc(Repeat("<a/>", 101)),
                 [](TXmlParseLimits& l) { l.MaxEmptyElements = 100; },
                 "više od 100 praznih elemenata", nullptr},
        // A report's empty <Racuni/> stay far below its values.
        TXmlCase{"EmptyElementsAmongValues", Doc("<Kupci>" + Repeat(kKupac, 500) + "</Kupci>"),
                 [](TXmlParseLimits& l) { l.MaxEmptyElements = 100; }, nullptr,
                 [](xmlDoc* d) {
                   int kupci = 0;
                   // The root's first child is Kupci. The document has no white space between
                   // elements, so every sibling counted here is a Kupac.
                   for (xmlNode* n = xmlDocGetRootElement(d)->children->children; n; n = n->next)
                     ++kupci;
                   // There are 500 empty elements under a limit of 100, and the document is still
                   // read: the limit is not a plain count but takes the values around them into
                   // account.
                   EXPECT_EQ(kupci, 500);
                 }},
        TXmlCase{"TooManyNodes", Doc(Repeat("<x>1</x>", 600)),
                 [](TXmlParseLimits& l) { l.MaxNodes = 1000; }, "više od 1000 čvorova", nullptr},
        TXmlCase{"TooManyRows", Doc(Repeat("<Racun><R1>1</R1></Racun>", 101)),
                 [](TXmlParseLimits& l) { l.MaxRowElements = 100; }, "više od 100 redaka izvješća",
                 nullptr},
        TXmlCase{"RowsAtTheLimit", Doc(Repeat("<Racun><R1>1</R1></Racun>", 99) + "<Kupac/>"),
                 [](TXmlParseLimits& l) { l.MaxRowElements = 100; }, nullptr,
                 [](xmlDoc* d) { EXPECT_EQ(xmlChildElementCount(xmlDocGetRootElement(d)), 100u); }},
        TXmlCase{"TooMuchText", Doc(Repeat("<K4>" + QByteArray(1000, 'y') + "</K4>", 20)),
                 [](TXmlParseLimits& l) { l.MaxDocumentTextBytes = 10000; },
                 "tekst datoteke ima više od", nullptr},
        // A value longer than any field: kept up to the bound, cut between characters.
        TXmlCase{"LongValueCut",
                 Doc("<K4>" + QString(3000, QChar(0x010D)).toUtf8() + "</K4><K5>1</K5>"),
                 [](TXmlParseLimits& l) { l.MaxTextBytes = 1001; }, nullptr,
                 [](xmlDoc* d) {
                   xmlNode* k4 = xmlDocGetRootElement(d)->children;
                   // A character takes two bytes, so 500 of them fill 1000 of the 1001 bytes
                   // allowed. The next one would need byte 1002 and is left out whole.
                   EXPECT_EQ(TextOf(k4), QString(500, QChar(0x010D)));
                   // The cut ends with its own element; the value that follows is read in full.
                   EXPECT_EQ(TextOf(k4->next), QStringLiteral("1"));
                 }}),
    [](const ::testing::TestParamInfo<TXmlCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------------------
// The command line, with the limits the program ships with

TEST(ReportLimits, ManyEmptyElementsAreRefusedAtOnce) {
  TTempProgram prog;
  const QString path =
      WriteBytes(prog.Path(QStringLiteral("prazno.xml")), Doc(Repeat("<a/>", 20000)));
  QString out, err;
  QTextStream o(&out), e(&err);
  // No limits are passed in, so the 20000 empty elements are measured against the program's own
  // defaults.
  EXPECT_EQ(RunCli(prog.ProgramPath(), {QStringLiteral("report"), path}, o, e), 1);
  e.flush();
  EXPECT_TRUE(err.contains(QStringLiteral("praznih elemenata"))) << err.toStdString();
}

// As root, "-o" naming a FIFO or a device replaced it with a regular file.
TEST(ReportOutput, AFifoAsTheOutputIsRefusedAndKept) {
  TTempProgram prog;
  const QString fifo = prog.Path(QStringLiteral("izlaz.xml"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  // The input is a sound report, so that the output is the only thing left to refuse.
  const QString input =
      CopyFixture(QStringLiteral("data/primjer.xml"), prog.Path(QStringLiteral("primjer.xml")));
  QString out, err;
  QTextStream o(&out), e(&err);
  // An ordinary open of a FIFO for writing waits for a reader, and there is none here. The call
  // can come back only if the kind of file is checked before such an open.
  EXPECT_NE(RunCli(prog.ProgramPath(),
                   {QStringLiteral("report"), input, QStringLiteral("-o"), fifo}, o, e),
            0);
  e.flush();
  EXPECT_TRUE(err.contains(QStringLiteral("nije obična datoteka"))) << err.toStdString();
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(fifo).constData(), &st), 0);
  // The name must still lead to the pipe: neither replaced by a regular file nor removed.
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

}  // namespace
