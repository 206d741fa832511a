// Reading workbooks written by other programs, bad files, and our own saved workbooks.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "excel/fw_excel.h"
#include "excel/wb_io.h"
#include "fixtures.h"
#include "util/fw_error.h"

namespace {

// Text of a cell as the spreadsheet would show it. An absent cell gives an empty string, the same
// as a cell without content, while a reference that does not parse gives a visible marker, so a
// typing slip in a test cannot pass for an empty cell.
QString Shown(const TSheet& s, const char* ref) {
  int r, c;
  if (!ParseCellRef(QString::fromLatin1(ref), r, c)) return QStringLiteral("<bad ref>");
  const TCell* cell = s.Find(r, c);
  return cell ? ShownText(*cell) : QString();
}

// The framework builds this object anew for each test, so every test has its own temporary folder,
// removed when the test ends.
class WorkbookRead : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  QString Make(const char* kind) { return MakeFixture(dir.path(), QString::fromLatin1(kind)); }
};

TEST_F(WorkbookRead, RawPackageInlineStringsFormulasStylesAndMissingReferences) {
  TWorkbook book;
  QString error;
  ASSERT_TRUE(ReadWorkbookFile(Make("raw"), book, &error)) << error.toStdString();
  ASSERT_EQ(book.Sheets.size(), 1u);
  const TSheet& s = book.Sheets[0];
  EXPECT_EQ(s.Name, QStringLiteral("Racuni"));
  EXPECT_EQ(Shown(s, "A1"), QStringLiteral("[Racun]"));
  // Find takes the row and then the column, both from zero: (0, 0) is A1, and (4, 8) further down
  // is I5.
  EXPECT_TRUE(s.Find(0, 0)->Bold);
  EXPECT_EQ(s.Find(0, 0)->ColorIndex, 22);
  // Row 4 has no references: its cells run from column A.
  const QStringList row4 = {"1",         "48271639504", "Građa & co", "R-1", "6.11.2023",
                            "6.12.2023", "136",         "3840,00",    "960", "0"};
  const char* refs4[] = {"A4", "B4", "C4", "D4", "E4", "F4", "G4", "H4", "I4", "J4"};
  // Values and references are paired by position, so the two lists must stay equally long. H4
  // shows "3840,00" because its format has two decimals, while I4 shows a bare "960".
  for (int i = 0; i < row4.size(); ++i) EXPECT_EQ(Shown(s, refs4[i]), row4[i]) << refs4[i];
  // Custom date format with a locale prefix and escapes; ISO date cells; a formula
  // without a cached result; booleans.
  EXPECT_EQ(Shown(s, "C5"), QStringLiteral("Drugi kupac"));
  EXPECT_EQ(Shown(s, "E5"), QStringLiteral("15.1.2024"));
  EXPECT_EQ(Shown(s, "F5"), QStringLiteral("14.2.2024"));
  EXPECT_EQ(Shown(s, "H5"), QStringLiteral("1234,50"));
  // Kept as a formula without its result, for the load to name rather than read as 0.
  ASSERT_NE(s.Find(4, 8), nullptr);
  EXPECT_TRUE(s.Find(4, 8)->NoCachedValue);
  // With no saved result the shown text is the formula itself, so it cannot be mistaken for an
  // amount.
  EXPECT_EQ(Shown(s, "I5"), QStringLiteral("=H5/4"));
  EXPECT_EQ(Shown(s, "J5"), QStringLiteral("TRUE"));
}

// The same amounts and dates are checked on two sheets; 1234567,89 shows that no grouping dots are
// put into large numbers.
TEST_F(WorkbookRead, OpenpyxlDatesAmountsAndFarFormattedCells) {
  TWorkbook book;
  QString error;
  ASSERT_TRUE(ReadWorkbookFile(Make("openpyxl"), book, &error)) << error.toStdString();
  ASSERT_EQ(book.Sheets.size(), 2u);
  const TSheet& p = book.Sheets[0];
  const TSheet& r = book.Sheets[1];
  EXPECT_EQ(Shown(p, "B5"), QStringLiteral("31.3.2024"));
  EXPECT_EQ(Shown(p, "B35"), QStringLiteral("6000,50"));
  EXPECT_EQ(Shown(r, "H4"), QStringLiteral("3840,00"));
  EXPECT_EQ(Shown(r, "H6"), QStringLiteral("1234567,89"));
  EXPECT_EQ(Shown(r, "I6"), QStringLiteral("0,30"));
  EXPECT_EQ(Shown(r, "E6"), QStringLiteral("15.1.2024"));
  EXPECT_EQ(Shown(r, "J5"), QString()) << "an empty cell inside the block";
  // LastRow counts from zero, so 5 is row 6, the row of H6, I6 and E6 above.
  EXPECT_EQ(r.LastRow(), 5) << "formatted empty cells far below are not content";
}

// The old binary format must give the same kinds of shown text as the XML one: dates in local
// notation and a company number kept digit for digit.
TEST_F(WorkbookRead, Excel97WorkbookThroughFreexl) {
  const QString path = dir.path() + QStringLiteral("/stari.xls");
  QString out;
  ASSERT_EQ(RunFixtureScript({QStringLiteral("make"), QStringLiteral("xls_report"), path}, &out), 0)
      << out.toStdString();
  TWorkbook book;
  QString error;
  ASSERT_TRUE(ReadWorkbookFile(path, book, &error)) << error.toStdString();
  ASSERT_EQ(book.Sheets.size(), 2u);
  EXPECT_EQ(book.Sheets[0].Name, QStringLiteral("Podaci"));
  EXPECT_EQ(Shown(book.Sheets[0], "B2"), QStringLiteral("31.3.2024"));
  const TSheet& r = book.Sheets[1];
  EXPECT_EQ(r.Name, QStringLiteral("Racuni"));
  EXPECT_EQ(Shown(r, "A1"), QStringLiteral("[Racun]"));
  EXPECT_EQ(Shown(r, "B4"), QStringLiteral("48271639504"));
  EXPECT_EQ(Shown(r, "E5"), QStringLiteral("15.1.2024"));
  EXPECT_EQ(Shown(r, "G5"), QStringLiteral("1275,6"));
  // The same file named .xlsx is still read by its content.
  const QString renamed = dir.path() + QStringLiteral("/stari.xlsx");
  ASSERT_TRUE(QFile::copy(path, renamed));
  // This reads into the same book again, so the reference r into its sheets must not be used from
  // here on.
  EXPECT_TRUE(ReadWorkbookFile(renamed, book, &error)) << error.toStdString();
}

// The 1904 calendar counts 1462 days fewer than the 1900 one for the same date. If the workbook's
// setting were ignored, the cell would show a day about four years too early.
TEST_F(WorkbookRead, Date1904System) {
  TWorkbook book;
  QString error;
  ASSERT_TRUE(ReadWorkbookFile(Make("date1904"), book, &error)) << error.toStdString();
  EXPECT_EQ(Shown(book.Sheets[0], "A1"), QStringLiteral("6.11.2023"));
}

TEST_F(WorkbookRead, MillionFormattedEmptyRowsAreFastAndSparse) {
  const QString path = Make("million_rows");
  TFW_Excel excel;
  QElapsedTimer t;
  // Started after the fixture is made, so the limit at the end covers opening, finding, selecting
  // and copying, not the script's run.
  t.start();
  ASSERT_TRUE(excel.Open(path)) << excel.ErrorText.toStdString();
  ASSERT_TRUE(excel.ActivateSheet(1));
  const QString at = excel.FindAddress(QStringLiteral("[Racun]"));
  ASSERT_EQ(at, QStringLiteral("$A$1"));
  // The block's header row is row 3. SelectBlock widens the selection along that row and then
  // down, so the starting cell has to be the first header cell.
  excel.SelectRange(QStringLiteral("A3"));
  excel.SelectBlock();
  ASSERT_TRUE(excel.CopySelection());
  // Cells are parted by tabs and each row, the last included, ends with CR LF.
  EXPECT_EQ(excel.ClipboardText(), QStringLiteral("K2\tR6\r\n1\t10,5\r\n2\t20\r\n"));
  // The few filled cells are what the sheet may hold; storing a cell for each formatted row would
  // give about a million here.
  EXPECT_LT(excel.App().ActiveSheet().CellCount(), 20u);
  // Generous: the point is that nothing walks a million rows cell by cell.
  EXPECT_LT(t.elapsed(), 15000);
}

// One unreadable input and a piece of the message it must give. The piece is compared without
// regard to case.
struct BadCase {
  const char* kind;  // a fixture kind, or "text", "empty", "truncated", "missing"
  const char* fragment;
};

class BadWorkbook : public ::testing::TestWithParam<BadCase> {};

// Each input is tried twice: through the reader, which must leave the book without sheets, and
// through the client, which must put its own prefix before the reason.
TEST_P(BadWorkbook, GivesAClearErrorAndNoContent) {
  QTemporaryDir dir;
  const BadCase& bc = GetParam();
  const QString kind = QString::fromLatin1(bc.kind);
  // The plain text, empty and cut files all get an .xlsx name, so the refusal has to come from
  // their content.
  QString path = dir.path() + QStringLiteral("/input.xlsx");
  if (kind == QLatin1String("text")) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("K2;K3\n1;2\n");
  } else if (kind == QLatin1String("empty")) {
    QFile f(path);
    // Opening for writing creates the file with no bytes in it. It is closed at the end of the
    // branch, before the reader opens it.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  } else if (kind == QLatin1String("truncated")) {
    // A zip package keeps its directory of parts at the end, so the first half of a good workbook
    // has lost it. The message expected is therefore the same as for plain text.
    const QByteArray whole = ReadAll(MakeFixture(dir.path(), QStringLiteral("openpyxl")));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(whole.left(whole.size() / 2));
  } else if (kind == QLatin1String("missing")) {
    path = dir.path() + QStringLiteral("/nothing.xlsx");
  } else {
    path = MakeFixture(dir.path(), kind);
  }
  TWorkbook book;
  QString error;
  EXPECT_FALSE(ReadWorkbookFile(path, book, &error));
  EXPECT_TRUE(book.Sheets.empty());
  EXPECT_TRUE(error.contains(QString::fromUtf8(bc.fragment), Qt::CaseInsensitive))
      << error.toStdString();
  // Through the client: the "App (2):" prefix that names the workbook layer.
  TFW_Excel excel;
  EXPECT_FALSE(excel.Open(path));
  EXPECT_TRUE(excel.ErrorText.startsWith(QStringLiteral("App (2):")))
      << excel.ErrorText.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Files, BadWorkbook,
                         ::testing::Values(BadCase{"text", "not a spreadsheet workbook"},
                                           BadCase{"empty", "empty"},
                                           BadCase{"missing", "cannot open"},
                                           BadCase{"truncated", "not a spreadsheet workbook"},
                                           BadCase{"encrypted", "password-protected"},
                                           BadCase{"cfb_garbage", "damaged"},
                                           BadCase{"bad_xml", "sheet \"Racuni\""},
                                           BadCase{"doctype", "document type declaration"},
                                           BadCase{"many_attributes", "više od 64 atributa"},
                                           BadCase{"bad_shared_index", "cell A1: shared string 7"},
                                           BadCase{"bad_ref", "damaged"}));

// Damages a good package at random and accepts either outcome, a read or a refusal, but a refusal
// must give a reason and leave no sheets behind.
TEST(WorkbookFuzz, DamagedCopiesOfAWorkbookNeverCrashAndAlwaysSayWhy) {
  QTemporaryDir dir;
  const QByteArray good = ReadAll(MakeFixture(dir.path(), QStringLiteral("raw")));
  ASSERT_FALSE(good.isEmpty());
  // A fixed seed makes the same damage on each run, so a failure can be repeated.
  QRandomGenerator rng(20240331);
  const QString path = dir.path() + QStringLiteral("/damaged.xlsx");
  int failed = 0;
  for (int i = 0; i < 300; ++i) {
    QByteArray bad = good;
    // From one to eight bytes are overwritten; a byte may be hit twice or get the value it had.
    const int flips = 1 + static_cast<int>(rng.bounded(8));
    for (int k = 0; k < flips; ++k)
      bad[static_cast<qsizetype>(rng.bounded(static_cast<quint32>(bad.size())))] =
          static_cast<char>(rng.bounded(256));
    // Every tenth copy, 30 of the 300, is also cut. The new length runs from zero to one less than
    // the full size, so an empty file is possible too.
    if (i % 10 == 0)
      bad.truncate(static_cast<qsizetype>(rng.bounded(static_cast<quint32>(bad.size()))));
    QFile f(path);
    // The path is reused, so the previous copy has to be cut off first, or its tail would stay
    // behind a shorter one.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bad);
    // Closing writes out what is still buffered; the reader opens the file by its path just below.
    f.close();
    TWorkbook book;
    QString error;
    if (!ReadWorkbookFile(path, book, &error)) {
      ++failed;
      EXPECT_FALSE(error.isEmpty());
      EXPECT_TRUE(book.Sheets.empty());
    }
  }
  // Guards the test itself: if no copy were refused, the damage would not be reaching the reader.
  EXPECT_GT(failed, 0);
}

// One file is read three times: with a small part limit, with a small cell limit and with the
// defaults. The last read succeeds, so the two refusals come from the limits and not from the
// file.
TEST(WorkbookLimits, APartLargerThanTheLimitIsRefused) {
  QTemporaryDir dir;
  const QString path = MakeFixture(dir.path(), QStringLiteral("big_part"));
  TWorkbookReadLimits small;
  small.MaxPartBytes = 256 * 1024;
  TWorkbook book;
  QString error;
  EXPECT_FALSE(ReadWorkbookFile(path, book, &error, small));
  EXPECT_TRUE(error.contains(QStringLiteral("veći od granice"))) << error.toStdString();
  TWorkbookReadLimits fewCells;
  // The part limit is back at its default here, so it is the cell count that stops this read.
  fewCells.MaxCells = 1000;
  EXPECT_FALSE(ReadWorkbookFile(path, book, &error, fewCells));
  EXPECT_TRUE(error.contains(QStringLiteral("više od 1000 ćelija"))) << error.toStdString();
  EXPECT_TRUE(ReadWorkbookFile(path, book, &error)) << error.toStdString();
  EXPECT_EQ(book.Sheets[0].CellCount(), 60000u);
}

// Builds a workbook through the application, saves it and reads it back from disk, so writer and
// reader are checked against each other.
TEST(WorkbookSave, SavedWorkbookReadsBackWithValuesAndFonts) {
  QTemporaryDir dir;
  TSpreadsheetApp app;
  app.AddWorkbook();
  app.AddSheet();
  app.SetSheetName(1, QStringLiteral("Podaci"));
  app.SetSheetName(2, QStringLiteral("Racuni"));
  app.ActivateSheet(2);
  app.SelectAddress(QStringLiteral("A1"));
  // The letter takes two bytes in UTF-8. The expected 32767 further down therefore shows that the
  // limit counts characters, not bytes.
  const QString longText(40000, QChar(0x010D));
  // Pasted from A1, this fills four rows: the marker, the headers, the values and the long text in
  // A4. The apostrophe makes "2023-1" text and is not part of the value.
  app.PasteText(QStringLiteral("[Racun]\nR2\tR3\tR6\tR5\n'2023-1\t2024-03-31\t1.234,56\t136\n") +
                longText);
  // Font changes apply to the selection, which after the paste covers the pasted block, so a
  // single cell is selected again first.
  app.SelectAddress(QStringLiteral("A1"));
  app.SetBold(true);
  app.SelectAddress(QStringLiteral("B2"));
  app.SetColorIndex(22);
  app.AutoFitColumn(1);
  const QString path = dir.path() + QStringLiteral("/out.xlsx");
  QFile::copy(FixtureScript(), path);  // an old file to replace
  app.SaveAs(path);
  // Hidden files are counted as well, so the saved workbook must be the one file left in the
  // folder. The script copied there was no workbook, so the read below also proves that it was
  // replaced.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1)
      << "no temporary left";

  TWorkbook book;
  QString error;
  ASSERT_TRUE(ReadWorkbookFile(path, book, &error)) << error.toStdString();
  ASSERT_EQ(book.Sheets.size(), 2u);
  const TSheet& s = book.Sheets[1];
  EXPECT_TRUE(s.Find(0, 0)->Bold);
  EXPECT_EQ(s.Find(1, 1)->ColorIndex, 22);
  EXPECT_EQ(Shown(s, "A3"), QStringLiteral("2023-1"));
  EXPECT_EQ(s.Find(2, 1)->Kind, TCellKind::Date);
  EXPECT_EQ(Shown(s, "B3"), QStringLiteral("31.3.2024"));
  EXPECT_EQ(Shown(s, "C3"), QStringLiteral("1234,56"));
  EXPECT_EQ(Shown(s, "D3"), QStringLiteral("136"));
  EXPECT_EQ(Shown(s, "A4").size(), 32767) << "cut at the format's cell limit";
  EXPECT_GT(s.ColWidths.size(), 0u);
}

TEST(WorkbookSave, AFolderThatCannotBeWrittenKeepsNothingAndSaysWhy) {
  TSpreadsheetApp app;
  app.AddWorkbook();
  // This checks the exception's type but drops the exception, so the save is run once more to look
  // at its message, which must name the path.
  EXPECT_THROW(app.SaveAs(QStringLiteral("/nonexistent/folder/out.xlsx")), TKavrelError);
  try {
    app.SaveAs(QStringLiteral("/nonexistent/folder/out.xlsx"));
  } catch (const TKavrelError& e) {
    EXPECT_TRUE(e.Message().contains(QStringLiteral("/nonexistent/folder/out.xlsx")));
  }
}

}  // namespace
