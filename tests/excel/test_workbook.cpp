// The workbook engine without files: typing, shown text, the End rule, copy and find.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "excel/fw_excel.h"
#include "excel/workbook.h"
#include "util/fw_error.h"

namespace {

// What is typed, and what the cell must then hold and show. The number is compared for numbers and
// dates alone; the other rows put 0 there.
struct TypingCase {
  const char* typed;
  TCellKind kind;
  double number;
  const char* shown;
};

class Typing : public ::testing::TestWithParam<TypingCase> {};

// Bold is set before typing, to show that a new value replaces the content and leaves the font as
// it was.
TEST_P(Typing, TypesLikeTheSpreadsheetAndShowsLocalNotation) {
  const TypingCase& tc = GetParam();
  TCell c;
  c.Bold = true;
  TypeValue(c, QString::fromUtf8(tc.typed));
  EXPECT_EQ(c.Kind, tc.kind) << tc.typed;
  if (tc.kind == TCellKind::Number || tc.kind == TCellKind::Date) {
    // Values such as 1234,56 have no exact binary form, so they are compared within a small
    // tolerance.
    EXPECT_NEAR(c.Number, tc.number, 1e-9) << tc.typed;
  }
  EXPECT_EQ(ShownText(c).toStdString(), tc.shown) << tc.typed;
  EXPECT_TRUE(c.Bold) << "typing keeps the font";
}

// A dot counts as grouping when three digits follow it: "1.234" is 1234, but "1.5" and "1234.56"
// stay text. Decimals are kept as typed, so "-100,00" shows two and "100" none. A leading
// apostrophe forces text and is dropped, and alone it leaves the cell empty. A line break or tab
// keeps a value from being read as a number or date.
INSTANTIATE_TEST_SUITE_P(
    Values, Typing,
    ::testing::Values(TypingCase{"1234,56", TCellKind::Number, 1234.56, "1234,56"},
                      TypingCase{"1.234,56", TCellKind::Number, 1234.56, "1234,56"},
                      TypingCase{"-100,00", TCellKind::Number, -100, "-100,00"},
                      TypingCase{"100", TCellKind::Number, 100, "100"},
                      TypingCase{"1.234", TCellKind::Number, 1234, "1234"},
                      TypingCase{"0,1", TCellKind::Number, 0.1, "0,1"},
                      TypingCase{"'0123", TCellKind::Text, 0, "0123"},
                      TypingCase{"'2023-1187", TCellKind::Text, 0, "2023-1187"},
                      TypingCase{"2023-1187", TCellKind::Text, 0, "2023-1187"},
                      TypingCase{"2024-03-31", TCellKind::Date, 45382, "31.3.2024"},
                      TypingCase{"31.3.2024", TCellKind::Date, 45382, "31.3.2024"},
                      TypingCase{"31.3.2024.", TCellKind::Date, 45382, "31.3.2024"},
                      TypingCase{"1.3.1900", TCellKind::Date, 61, "1.3.1900"},
                      TypingCase{"1.5", TCellKind::Text, 0, "1.5"},
                      TypingCase{"1234.56", TCellKind::Text, 0, "1234.56"},
                      TypingCase{"12,5 kn", TCellKind::Text, 0, "12,5 kn"},
                      TypingCase{"[Racun]", TCellKind::Text, 0, "[Racun]"},
                      TypingCase{"'", TCellKind::Empty, 0, ""},
                      TypingCase{"1234,56\n", TCellKind::Text, 0, "1234,56\n"},
                      TypingCase{"2024-03-31\tx", TCellKind::Text, 0, "2024-03-31\tx"},
                      TypingCase{"'12\r\n3", TCellKind::Text, 0, "12\r\n3"},
                      TypingCase{"", TCellKind::Empty, 0, ""}));

// A number and its format: decimals is the fixed count, or -1 for as many as the value needs, and
// intDigits is the least number of digits before the comma, filled with zeros.
struct NumberCase {
  double value;
  int decimals;
  int intDigits;
  bool percent;
  const char* shown;
};

class Shown : public ::testing::TestWithParam<NumberCase> {};

// The cell is filled in by hand instead of being typed, so each part of the format can be set
// apart from the value.
TEST_P(Shown, NumbersShowTheirFormatInLocalNotationWithoutGrouping) {
  const NumberCase& nc = GetParam();
  TCell c;
  c.Kind = TCellKind::Number;
  c.Number = nc.value;
  c.Decimals = static_cast<std::int16_t>(nc.decimals);
  c.IntDigits = static_cast<std::int16_t>(nc.intDigits);
  c.Percent = nc.percent;
  c.Grouping = true;  // never shown: 1.234,56 would not read back as a local number
  EXPECT_EQ(ShownText(c).toStdString(), nc.shown);
}

// The binary value of 2.675 lies just under it, so plain rounding would give 2,67. In the same way
// 0.1 + 0.2 is slightly over 0.3 and must not show its tail. A value that rounds to zero loses its
// minus, -1.5 rounds away from zero to -2, and 0.5 as a percentage is multiplied by 100.
INSTANTIATE_TEST_SUITE_P(
    Values, Shown,
    ::testing::Values(NumberCase{1234.5, 2, 1, false, "1234,50"},
                      NumberCase{2.675, 2, 1, false, "2,68"},  // rounded as shown, not as stored
                      NumberCase{0.1 + 0.2, -1, 1, false, "0,3"},
                      NumberCase{1234567.891, 2, 1, false, "1234567,89"},
                      NumberCase{12345678901.0, -1, 1, false, "12345678901"},
                      NumberCase{1e20, -1, 1, false, "1E+20"},
                      NumberCase{-0.001, 2, 1, false, "0,00"}, NumberCase{-1.5, 0, 1, false, "-2"},
                      NumberCase{9.999, 2, 1, false, "10,00"}, NumberCase{0.5, 0, 1, true, "50%"},
                      NumberCase{7, 0, 3, false, "007"}));

// The spreadsheet's calendar counts a 29 February 1900 that did not exist. Serial 60 belongs to
// it, so 28 February is 59 and 1 March is 61, and later dates are one higher than a true day
// count.
TEST(Dates, SerialNumbersFollowTheSpreadsheetsCalendar) {
  EXPECT_EQ(DateToSerial(QDate(1900, 1, 1)), 1);
  EXPECT_EQ(DateToSerial(QDate(1900, 2, 28)), 59);
  EXPECT_EQ(DateToSerial(QDate(1900, 3, 1)), 61);
  EXPECT_EQ(DateToSerial(QDate(2024, 3, 31)), 45382);
  // The fraction is the time of day, here 18:00, and is dropped.
  EXPECT_EQ(SerialToDate(45382.75), QDate(2024, 3, 31));
  EXPECT_EQ(SerialToDate(61), QDate(1900, 3, 1));
  // Serials outside the calendar give an invalid date, and a day before 1900 gives -1 below, so
  // callers have to check both ways.
  EXPECT_FALSE(SerialToDate(0).isValid());
  EXPECT_FALSE(SerialToDate(1e9).isValid());
  EXPECT_EQ(DateToSerial(QDate(1899, 12, 31)), -1);
}

// References are written from one and returned from zero. AB is 1 * 26 + 2 = 28, so its index is
// 27, and row 12 becomes 11.
TEST(Addresses, ParseAndFormat) {
  int r = -1, c = -1;
  ASSERT_TRUE(ParseCellRef(QStringLiteral("$AB$12"), r, c));
  EXPECT_EQ(r, 11);
  EXPECT_EQ(c, 27);
  // The last cell of a sheet: column 16384 and row 1048576. Small letters are accepted and the
  // address is written back in capitals.
  ASSERT_TRUE(ParseCellRef(QStringLiteral("xfd1048576"), r, c));
  EXPECT_EQ(CellAddress(r, c), QStringLiteral("$XFD$1048576"));
  // XFE1 and A1048577 are each one step past the edge, and A0 is before the first row. The others
  // lack a part or have one too many.
  for (const char* bad : {"", "A", "1", "A0", "XFE1", "A1048577", "A1B", "$$A1", "AAAA1"})
    EXPECT_FALSE(ParseCellRef(QString::fromLatin1(bad), r, c)) << bad;
  TRange range;
  // Corners given in the wrong order are sorted, so a range has its top left cell first.
  ASSERT_TRUE(ParseRangeRef(QStringLiteral("C3:A1"), range));
  EXPECT_EQ(RangeAddress(range), QStringLiteral("$A$1:$C$3"));
}

// A sheet drawn as text: one string per row, '#' a filled cell, '.' an empty one.
TSpreadsheetApp AppWith(const std::vector<const char*>& rows) {
  // A dot creates no cell at all, so the sheet holds just the filled ones. Each string ends its
  // own row, so rows may differ in length.
  TSpreadsheetApp app;
  app.AddWorkbook();
  TSheet& s = app.ActiveSheet();
  for (int r = 0; r < static_cast<int>(rows.size()); ++r)
    for (int c = 0; rows[r][c]; ++c)
      if (rows[r][c] == '#') TypeValue(s.At(r, c), QStringLiteral("x"));
  return app;
}

// The selection expected from the same starting cell after each of the two moves.
struct EndCase {
  const char* start;
  const char* afterRight;  // Range(Selection, Selection.End(xlToRight))
  const char* afterDown;   // Range(Selection, Selection.End(xlDown))
};

class EndRule : public ::testing::TestWithParam<EndCase> {};

TEST_P(EndRule, ExtendsLikeTheSpreadsheet) {
  // Columns A..F, rows 1..7.
  TSpreadsheetApp app = AppWith({
      "###.#.",  // 1
      "#.....",  // 2
      "#.....",  // 3
      "......",  // 4
      "#.....",  // 5
      "......",  // 6
      "......",  // 7
  });
  const EndCase& ec = GetParam();
  app.SelectAddress(QString::fromLatin1(ec.start));
  app.ExtendToRight();
  EXPECT_EQ(RangeAddress(app.Selection()).toStdString(), ec.afterRight) << ec.start;
  // The first move has changed the selection, so the start is selected again and each direction is
  // tested from one cell.
  app.SelectAddress(QString::fromLatin1(ec.start));
  app.ExtendDown();
  EXPECT_EQ(RangeAddress(app.Selection()).toStdString(), ec.afterDown) << ec.start;
}

// From C1 to the right, D1 is empty and E1 is the next filled cell, so the selection ends there.
// From E1 nothing follows and it runs to XFD. Downwards from A3, the empty A4 is passed over and
// A5 is reached.
INSTANTIATE_TEST_SUITE_P(Cases, EndRule,
                         ::testing::Values(
                             // In a run: to its last cell.
                             EndCase{"A1", "$A$1:$C$1", "$A$1:$A$3"},
                             // At the end of a run: on to the next filled cell.
                             EndCase{"C1", "$C$1:$E$1", "$C$1:$C$1048576"},
                             EndCase{"A3", "$A$3:$XFD$3", "$A$3:$A$5"},
                             // From an empty cell: the next filled one, or the sheet's edge.
                             EndCase{"A4", "$A$4:$XFD$4", "$A$4:$A$5"},
                             EndCase{"E1", "$E$1:$XFD$1", "$E$1:$E$1048576"},
                             EndCase{"B2", "$B$2:$XFD$2", "$B$2:$B$1048576"}));

// Row 1 is filled from A to C, which sets the width. Column A is filled down to row 3, which sets
// the height, although B4 and C4 are filled too.
TEST(Block, SelectBlockIsTheHeaderRunAndTheRowsBelowItsFirstCell) {
  TSpreadsheetApp app = AppWith({
      "###.#",
      "##.##",
      "#####",
      ".####",
  });
  TFW_Excel excel;
  ASSERT_TRUE(excel.Open(QString()));
  // The client is opened first and then given the drawn sheet's workbook, so its own methods can
  // be tested without a file.
  excel.App().Book = app.Book;
  excel.SelectRange(QStringLiteral("A1"));
  excel.SelectBlock();
  EXPECT_EQ(RangeAddress(excel.App().Selection()), QStringLiteral("$A$1:$C$3"));
  // The whole selection moves and keeps its size: A1:C3 goes to A4:C6 and then up to A3:C5. Five
  // rows up from there would leave the sheet, so that move throws.
  excel.MoveDown(3);
  excel.MoveUp(1);
  EXPECT_EQ(RangeAddress(excel.App().Selection()), QStringLiteral("$A$3:$C$5"));
  EXPECT_THROW(excel.MoveUp(5), TKavrelError);
}

// Unlike SelectBlock, which stops at the first gap in its first column, this goes down to the last
// row filled in any of the selected columns. Row 7 is filled in D alone, so A1:C1 ends at row 6
// while D1 reaches row 7.
TEST(Block, GoesOnPastEmptyFirstCellsAndEmptyRowsToTheLastFilledRow) {
  TSpreadsheetApp app = AppWith({
      "###.",
      "##..",
      ".#..",
      "..#.",
      "....",
      "###.",
      "...#",
  });
  app.SelectAddress(QStringLiteral("A1"));
  app.ExtendToRight();
  app.ExtendDownToLastFilled();
  EXPECT_EQ(RangeAddress(app.Selection()), QStringLiteral("$A$1:$C$6"));
  app.SelectAddress(QStringLiteral("D1"));
  app.ExtendDownToLastFilled();
  EXPECT_EQ(RangeAddress(app.Selection()), QStringLiteral("$D$1:$D$7"));
  app.SelectAddress(QStringLiteral("D8"));
  app.ExtendDownToLastFilled();
  // With nothing filled below, the selection stays as it is, and a single cell's address has no
  // colon.
  EXPECT_EQ(RangeAddress(app.Selection()), QStringLiteral("$D$8"));
}

TEST(Copy, TabsRowsQuotingAndFlattening) {
  TSpreadsheetApp app;
  app.AddWorkbook();
  TSheet& s = app.ActiveSheet();
  TypeValue(s.At(0, 0), QStringLiteral("1.234,5"));
  TypeValue(s.At(0, 1), QStringLiteral("2024-01-15"));
  // Kind and text are set directly, so the quotes, tabs and line breaks get into the cells without
  // passing through the typing rules.
  s.At(0, 2).Kind = TCellKind::Text;
  s.At(0, 2).Text = QStringLiteral("Kupac \"Dva\"");
  s.At(1, 0).Kind = TCellKind::Text;
  s.At(1, 0).Text = QStringLiteral("dvije\nlinije \"x\"");
  s.At(1, 2).Kind = TCellKind::Text;
  s.At(1, 2).Text = QStringLiteral("a\tb");
  app.SelectAddress(QStringLiteral("A1:C2"));
  // A cell with a tab, a line break or a quote is put in quotes and its own quotes are doubled, so
  // that a paste can tell them from the separators. Numbers and dates are copied as shown, not as
  // typed.
  EXPECT_EQ(app.SelectionText(), QStringLiteral("1234,5\t15.1.2024\t\"Kupac \"\"Dva\"\"\"\r\n"
                                                "\"dvije\nlinije \"\"x\"\"\"\t\t\"a\tb\"\r\n"));
  // The flattened form has no quoting: a tab or line break inside a cell becomes one space and
  // quotes stay single, so each line is one record.
  EXPECT_EQ(app.SelectionText(true), QStringLiteral("1234,5\t15.1.2024\tKupac \"Dva\"\r\n"
                                                    "dvije linije \"x\"\t\ta b\r\n"));
  // An empty first cell: two tabs, as the dataset's reader drops one.
  app.SelectAddress(QStringLiteral("B1:C2"));
  EXPECT_EQ(app.SelectionText(true), QStringLiteral("15.1.2024\tKupac \"Dva\"\r\n\t\ta b\r\n"));
  // Past the last filled row and column nothing is copied but the selection's own corner.
  app.SelectAddress(QStringLiteral("B2:Z100000"));
  // The selection has almost 100000 rows, but the text ends at C2, the last filled row and column.
  // B2 is empty and leaves just its tab.
  EXPECT_EQ(app.SelectionText(), QStringLiteral("\t\"a\tb\"\r\n"));
  app.SelectAddress(QStringLiteral("H9"));
  EXPECT_EQ(app.SelectionText(), QStringLiteral("\r\n"));
}

TEST(Paste, PastedBlockReadsBackAsShown) {
  TSpreadsheetApp app;
  app.AddWorkbook();
  app.SelectAddress(QStringLiteral("B2"));
  // Rows end in a lone CR here. The first of the two at the end closes the data row and the second
  // closes an empty one, so four rows are pasted, not five. The widest row has four cells, which
  // makes the selection B2:E5.
  app.Clipboard = QStringLiteral("[Racun]\rK2\tR3\tR6\tR2\r1\t2024-03-31\t3840,00\t'0042\r\r");
  app.Paste();
  EXPECT_EQ(RangeAddress(app.Selection()), QStringLiteral("$B$2:$E$5"));
  const TSheet& s = app.ActiveSheet();
  EXPECT_EQ(s.Find(3, 2)->Kind, TCellKind::Date);
  EXPECT_EQ(s.Find(3, 3)->Kind, TCellKind::Number);
  // The apostrophe keeps the leading zeros; typed as a number, 0042 would lose them.
  EXPECT_EQ(s.Find(3, 4)->Kind, TCellKind::Text);
  EXPECT_EQ(s.Find(4, 1), nullptr) << "an empty line leaves empty cells";
  app.SelectAddress(QStringLiteral("B3:E4"));
  EXPECT_EQ(app.SelectionText(),
            QStringLiteral("K2\tR3\tR6\tR2\r\n1\t31.3.2024\t3840,00\t0042\r\n"));
}

// What pasted text puts in the cells: rows of cells (shown text), "~" for no cell.
struct PasteCase {
  const char* text;
  std::vector<std::vector<const char*>> cells;
};

// The text is pasted at B2, not A1, so a paste that ignored the selection would put the cells in
// the wrong place and fail.
class PasteQuoting : public ::testing::TestWithParam<PasteCase> {};

TEST_P(PasteQuoting, QuotedFieldsKeepTabsLineBreaksAndQuotesInOneCell) {
  const PasteCase& pc = GetParam();
  TSpreadsheetApp app;
  app.AddWorkbook();
  app.SelectAddress(QStringLiteral("B2"));
  app.PasteText(QString::fromUtf8(pc.text));
  const TSheet& s = app.ActiveSheet();
  int width = 0;
  for (size_t r = 0; r < pc.cells.size(); ++r) {
    width = std::max(width, static_cast<int>(pc.cells[r].size()));
    for (size_t c = 0; c < pc.cells[r].size(); ++c) {
      const TCell* cell = s.Find(1 + static_cast<int>(r), 1 + static_cast<int>(c));
      const std::string want = pc.cells[r][c];
      // "~" stands for a cell that does not exist, which differs from one that shows an empty
      // text.
      EXPECT_EQ(cell ? ShownText(*cell).toStdString() : std::string("~"), want)
          << "row " << r << " cell " << c << " of " << pc.text;
    }
  }
  // The paste starts at row index 1, so the last index equals the number of rows. This holds as
  // long as the last row of a case has a filled cell.
  EXPECT_EQ(s.LastRow(), static_cast<int>(pc.cells.size())) << pc.text;
  EXPECT_EQ(app.Selection().Row2 - app.Selection().Row1 + 1, static_cast<int>(pc.cells.size()));
  EXPECT_EQ(app.Selection().Col2 - app.Selection().Col1 + 1, width);
}

// Any line break inside quotes becomes a single LF. Text after a closing quote joins the cell, so
// "a" followed by b gives ab, and four quotes give one quote character. Quoting does not stop
// typing: a quoted date still becomes a date. A tab at the end of a row adds an empty cell, and an
// empty line is a row.
INSTANTIATE_TEST_SUITE_P(
    Cases, PasteQuoting,
    ::testing::Values(PasteCase{"a\t\"b\tc\"\td\r", {{"a", "b\tc", "d"}}},
                      PasteCase{"\"dvije\r\nlinije\"\tx\r\ny\r", {{"dvije\nlinije", "x"}, {"y"}}},
                      PasteCase{"\"cr\ralone\"\n\"lf\nalone\"\n", {{"cr\nalone"}, {"lf\nalone"}}},
                      PasteCase{"\"Kupac \"\"Dva\"\"\"\tz", {{"Kupac \"Dva\"", "z"}}},
                      // A quote inside a cell, or one never closed, is an ordinary character.
                      PasteCase{"ab\"c\td\"\r\"e\tf", {{"ab\"c", "d\""}, {"\"e", "f"}}},
                      PasteCase{"\"a\"b\tc", {{"ab", "c"}}},
                      PasteCase{"\"\"\tq\t\"\"\"\"", {{"~", "q", "\""}}},
                      PasteCase{"\"12\n3\"\t\"2024-03-31\"", {{"12\n3", "31.3.2024"}}},
                      PasteCase{"x\t\r\n\r\ny", {{"x", "~"}, {"~"}, {"y"}}}));

// Copy and paste must agree on quoting. A text that begins with a quote is the hard case: copied
// bare, it could be taken for the start of a quoted field.
TEST(Paste, CopiedCellsPasteBackAsTheSameCells) {
  TSpreadsheetApp app;
  app.AddWorkbook();
  TSheet& s = app.ActiveSheet();
  const QStringList values = {QStringLiteral("a\tb"), QStringLiteral("dvije\nlinije \"x\""),
                              QStringLiteral("\"poc"), QStringLiteral("kraj\""),
                              QStringLiteral("obi\u010dno")};
  // Five values go two to a row into A1:B3, which leaves B3 empty.
  for (int i = 0; i < values.size(); ++i) {
    s.At(i / 2, i % 2).Kind = TCellKind::Text;
    s.At(i / 2, i % 2).Text = values[i];
  }
  app.SelectAddress(QStringLiteral("A1:B3"));
  app.CopySelection();
  app.SelectAddress(QStringLiteral("D5"));
  app.Paste();
  for (int i = 0; i < values.size(); ++i) {
    // D5 is row 4 and column 3 from zero, so each value is looked for at the same offset from the
    // new corner.
    const TCell* c = s.Find(4 + i / 2, 3 + i % 2);
    ASSERT_NE(c, nullptr) << i;
    EXPECT_EQ(ShownText(*c).toStdString(), values[i].toStdString());
  }
  EXPECT_EQ(RangeAddress(app.Selection()), QStringLiteral("$D$5:$E$7"));
}

// The cells are filled out of order to show that the search goes by position. D1 comes first but
// holds "[Racuni]", which lacks the closing bracket after the n. B3 contains the text in small
// letters and wins over the exact match in A6.
TEST(Find, ContainsCaseInsensitiveRowByRowWithoutWildcards) {
  TSpreadsheetApp app;
  app.AddWorkbook();
  TSheet& s = app.ActiveSheet();
  TypeValue(s.At(0, 3), QStringLiteral("[Racuni]"));
  TypeValue(s.At(2, 1), QStringLiteral("vidi [racun] ispod"));
  TypeValue(s.At(2, 0), QStringLiteral("R"));
  TypeValue(s.At(5, 0), QStringLiteral("[Racun]"));
  EXPECT_EQ(app.Find(QStringLiteral("[Racun]")), QStringLiteral("$B$3"));
  EXPECT_EQ(app.Find(QStringLiteral("[Kupac]")), QString());
  EXPECT_EQ(app.Find(QStringLiteral("[R*]")), QString()) << "no wildcards";
  EXPECT_EQ(app.Find(QStringLiteral("[Rac")), QStringLiteral("$D$1"));
  // An empty search text matches nothing, although every text contains it.
  EXPECT_EQ(app.Find(QString()), QString());
}

TEST(Client, OpenFailureAndQuitAreReported) {
  TFW_Excel excel;
  EXPECT_FALSE(excel.Open(QStringLiteral("/nonexistent/folder/book.xlsx")));
  EXPECT_TRUE(excel.ErrorText.startsWith(QStringLiteral("App (2):")))
      << excel.ErrorText.toStdString();
  TFW_Excel fresh;
  ASSERT_TRUE(fresh.Open(QString()));
  EXPECT_EQ(fresh.App().SheetCount(), 1);
  // A sheet number past the end is reported by the return value and ErrorText, and the client can
  // still be used afterwards.
  EXPECT_FALSE(fresh.ActivateSheet(2));
  EXPECT_FALSE(fresh.ErrorText.isEmpty());
  EXPECT_EQ(fresh.FindAddress(QStringLiteral("[Racun]")), QString());
  fresh.Quit();
  // After Quit, copying reports failure by its result, while selecting and a second Quit throw.
  EXPECT_FALSE(fresh.CopySelection());
  EXPECT_THROW(fresh.SelectRange(QStringLiteral("A1")), TKavrelError);
  EXPECT_THROW(fresh.Quit(), TKavrelError);
  // The destructor of a quit client raises nothing (leaving scope here).
}

}  // namespace
