// A workbook in memory: named sheets of sparse cells (empty, number, date, text, bool,
// error) with bold, font colour index and a small number display format, plus column
// widths. This is what the spreadsheet engine (fw_excel.h) works on; wb_io.h reads it
// from .xlsx/.xls and saves it as .xlsx.
//
// Rows and cells are sparse: only cells with a value (or a format set by us) exist, so a
// sheet with a million formatted but empty rows costs nothing.
//
// Coordinates are 0-based inside; addresses are A1 style ("$A$1" when absolute).
#pragma once

#include <QDate>
#include <QString>
#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

enum class TCellKind : std::uint8_t { Empty, Number, Date, Text, Bool, Error };

// The spreadsheet's limits.
constexpr int kMaxRows = 1048576;
constexpr int kMaxCols = 16384;
// The font colour index the workbook writer marks user fields with (light red).
constexpr int kColorIndexUserField = 22;
constexpr unsigned kColorUserFieldRgb = 0xFF8080;

struct TCell {
  TCellKind Kind = TCellKind::Empty;
  bool Bold = false;
  bool Grouping = false;        // number format with thousands grouping
  bool Percent = false;         // number format with %
  std::uint8_t ColorIndex = 0;  // 0: automatic
  std::int16_t Decimals = -1;   // -1: general number display
  std::int16_t IntDigits = 1;   // minimum digits before the decimal point
  double Number = 0;            // Number; Date: serial day number; Bool: 0/1
  QString Text;                 // Text; Error: its code (#N/A)
  // A formula saved without its result (Text holds "=" and the formula): what it shows is
  // unknown, so a load must refuse it rather than read its text.
  bool NoCachedValue = false;

  bool Filled() const { return Kind != TCellKind::Empty; }
};

struct TRow {
  std::vector<std::pair<int, TCell>> Cells;  // sorted by column
  const TCell* Find(int col) const;
  TCell& At(int col);  // created when missing
  void Erase(int col);
};

struct TRange {
  int Row1 = 0, Col1 = 0, Row2 = 0, Col2 = 0;
  bool operator==(const TRange&) const = default;
};

class TSheet {
 public:
  explicit TSheet(QString name = QString()) : Name(std::move(name)) {}
  QString Name;
  std::map<int, TRow> Rows;
  std::map<int, double> ColWidths;  // in characters
  // Rows the spreadsheet does not show (hidden by hand, or by a filter).
  std::set<int> HiddenRows;
  // A hidden sheet is shown again from the spreadsheet's menu; a very hidden one only by a
  // macro, so the user may not know it is there.
  enum class TVisibility : std::uint8_t { Visible, Hidden, VeryHidden };
  TVisibility Visibility = TVisibility::Visible;

  const TCell* Find(int row, int col) const;
  TCell& At(int row, int col);
  void Erase(int row, int col);
  bool Filled(int row, int col) const {
    const TCell* c = Find(row, col);
    return c && c->Filled();
  }
  // Last row and column holding a filled cell; -1 when the sheet is empty.
  int LastRow() const;
  int LastCol() const;
  // The first filled cell after (row, col) going right in the row, or down in the column;
  // -1 when there is none.
  int NextFilledRight(int row, int col) const;
  int NextFilledDown(int row, int col) const;
  size_t CellCount() const;
};

class TWorkbook {
 public:
  std::vector<TSheet> Sheets;
};

// What a cell shows: amounts and dates in local notation (decimal comma, no grouping,
// the local short date format), text as typed.
QString ShownText(const TCell& c);
// Types a value the way a spreadsheet does when text is typed or pasted into a cell:
// a local number (1234,56 or 1.234,56) becomes a number, a date (local short date or
// yyyy-mm-dd) a date, a leading apostrophe forces text (and is dropped), anything else
// (also any value holding a tab or a line break) stays text. The cell's bold and colour
// are kept.
void TypeValue(TCell& c, const QString& value);

// Serial day numbers of the 1900 date system (as the spreadsheet counts: 1 = 1900-01-01,
// 60 is the non-existent 1900-02-29).
double DateToSerial(const QDate& d);
QDate SerialToDate(double serial);  // invalid when out of range

// A1 notation. ParseCellRef accepts "A1", "$A$1", lower case; false when malformed or
// beyond the sheet's limits. ParseRangeRef accepts one cell or "A1:B2".
bool ParseCellRef(const QString& ref, int& row, int& col);
bool ParseRangeRef(const QString& ref, TRange& range);
QString ColumnName(int col);
QString CellAddress(int row, int col, bool absolute = true);
QString RangeAddress(const TRange& r);
