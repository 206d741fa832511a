/*
 * Keeps one workbook in memory and works on it through a selection, as a user at a spreadsheet
 * would. The cursor moves work out a new range from the selection and the filled cells, copying
 * turns that range into tab-separated text, and pasting splits such text into cells again. Rows
 * and columns count from 0 inside, while sheet and column numbers given by callers count from 1.
 * The outer classes pass their calls on to the engine through one check that it is running, so a
 * workbook must be opened before anything else.
 */
#include "excel/fw_excel.h"

#include <algorithm>
#include <new>
#include <vector>

#include "excel/wb_io.h"
#include "util/fw_error.h"

namespace {

// Being noreturn, it can end a branch of a function that returns a value or a reference.
[[noreturn]] void Raise(const QString& message) { throw TKavrelError(message); }

QString Flattened(const QString& s) {
  if (!s.contains('\t') && !s.contains('\r') && !s.contains('\n')) return s;
  QString r = s;
  // The pair goes first so that it becomes one blank. Replaced character by character, it would
  // give two.
  r.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
  for (QChar& ch : r)
    if (ch == QChar('\t') || ch == QChar('\r') || ch == QChar('\n')) ch = QChar(' ');
  return r;
}

bool IsCellEnd(QChar ch) { return ch == QChar('\t') || ch == QChar('\r') || ch == QChar('\n'); }

// Pasted text as rows of cells, read the way a spreadsheet's paste reads it: tabs between
// cells, CR, LF or CR LF between rows, no row after a final line break. A cell that starts
// with a quote which is closed later is a quoted field: its tabs and line breaks are its own
// (a line break kept as LF, as a cell holds it), a doubled quote is one quote, and anything
// after the closing quote up to the cell's end is added as it stands. A quote that is never
// closed is an ordinary character, so it cannot swallow the rest of the block.
std::vector<QStringList> PastedRows(const QString& t) {
  std::vector<QStringList> rows;
  QStringList row;
  const qsizetype n = t.size();
  qsizetype i = 0;
  while (i < n) {
    QString cell;
    if (t[i] == QChar('"')) {
      QString inner;
      // The quoted field is read with an index of its own. While i stays on the opening quote, the
      // attempt can still be given up.
      qsizetype k = i + 1;
      bool closed = false;
      while (k < n) {
        const QChar ch = t[k];
        if (ch == QChar('"')) {
          if (k + 1 < n && t[k + 1] == QChar('"')) {
            // For example, the field "a""b" gives a"b: the pair adds one quote and the reading
            // goes on.
            inner += ch;
            k += 2;
            continue;
          }
          closed = true;
          ++k;
          break;
        }
        if (ch == QChar('\r')) {
          inner += QChar('\n');
          // Steps over the LF of a CR LF pair, so that the pair adds a single LF to the cell.
          if (k + 1 < n && t[k + 1] == QChar('\n')) ++k;
        } else {
          inner += ch;
        }
        ++k;
      }
      // If no closing quote was found, inner is dropped and the cell is read again from its
      // opening quote as plain text.
      if (closed) {
        cell = inner;
        i = k;
      }
    }
    // After a closed field this picks up what follows the quote, so "ab"cd becomes abcd. For a
    // plain cell it is the whole content.
    const qsizetype from = i;
    while (i < n && !IsCellEnd(t[i])) ++i;
    cell += t.mid(from, i - from);
    row << cell;
    if (i >= n) break;
    if (t[i] == QChar('\t')) {
      ++i;
      // The loop is about to end, so the cell after the tab has to be added here. The text a
      // followed by a tab gives two cells, not one.
      if (i == n) row << QString();  // a final tab ends an empty last cell
      continue;
    }
    if (t[i] == QChar('\r') && i + 1 < n && t[i + 1] == QChar('\n')) ++i;
    ++i;
    rows.push_back(row);
    row.clear();
  }
  // After a final line break the row is empty and is not added. A blank line in the middle is
  // kept, as a row with one empty cell.
  if (!row.isEmpty()) rows.push_back(row);
  return rows;
}

}  // namespace

// PastedRows undoes this quoting. For example, a"b is written as "a""b" and read back as a"b. A CR
// LF inside a cell comes back as LF.
QString TSpreadsheetApp::QuotedCell(const QString& s) {
  if (!s.contains('\t') && !s.contains('\r') && !s.contains('\n') && !s.contains('"')) return s;
  QString r = s;
  r.replace('"', QStringLiteral("\"\""));
  return '"' + r + '"';
}

// ---------------------------------------------------------------------------------------
// TSpreadsheetApp

void TSpreadsheetApp::OpenWorkbook(const QString& file) {
  // The file is read into a local workbook, so a failed read leaves the open workbook, its name
  // and the selection as they were.
  TWorkbook book;
  QString error;
  if (!ReadWorkbookFile(file, book, &error)) Raise(error);
  Book = std::move(book);
  FullName = file;
  // The active sheet is index 0 from here on, so there must be at least one sheet.
  if (Book.Sheets.empty()) Book.Sheets.emplace_back(QStringLiteral("Sheet1"));
  active_ = 0;
  selection_ = {};
}

void TSpreadsheetApp::AddWorkbook() {
  Book = TWorkbook();
  Book.Sheets.emplace_back(QStringLiteral("Sheet1"));
  FullName.clear();
  active_ = 0;
  selection_ = {};
}

void TSpreadsheetApp::SaveAs(const QString& path) {
  QString error;
  if (!SaveWorkbookXlsx(Book, path, &error)) Raise(error);
  // The name changes only after the file has been written.
  FullName = path;
}

void TSpreadsheetApp::AddSheet() {
  // The name comes from the count: a workbook with two sheets gets Sheet3. The active sheet and
  // the selection stay as they are.
  Book.Sheets.emplace_back(QStringLiteral("Sheet%1").arg(Book.Sheets.size() + 1));
}

TSheet& TSpreadsheetApp::Sheet(int number) {
  if (number < 1 || number > SheetCount())
    Raise(QStringLiteral("The workbook has no sheet %1").arg(number));
  return Book.Sheets[static_cast<size_t>(number - 1)];
}

void TSpreadsheetApp::SetSheetName(int number, const QString& name) { Sheet(number).Name = name; }

void TSpreadsheetApp::ActivateSheet(int number) {
  // Called only for its range check, which raises before active_ is changed.
  Sheet(number);
  active_ = number - 1;
  selection_ = {};
}

TSheet& TSpreadsheetApp::ActiveSheet() { return Sheet(active_ + 1); }

const TSheet& TSpreadsheetApp::ActiveSheetConst() const {
  if (active_ < 0 || active_ >= SheetCount()) Raise(QStringLiteral("The workbook has no sheets"));
  return Book.Sheets[static_cast<size_t>(active_)];
}

void TSpreadsheetApp::Select(const TRange& r) {
  // The bounds are zero-based and inclusive. A refused range leaves the previous selection in
  // place.
  if (r.Row1 < 0 || r.Col1 < 0 || r.Row2 >= kMaxRows || r.Col2 >= kMaxCols || r.Row1 > r.Row2 ||
      r.Col1 > r.Col2)
    Raise(QStringLiteral("The range is outside the sheet"));
  selection_ = r;
}

void TSpreadsheetApp::SelectAddress(const QString& address) {
  TRange r;
  if (!ParseRangeRef(address, r)) Raise(QStringLiteral("Not a cell address: %1").arg(address));
  selection_ = r;
}

// Moves a copy and lets Select check it. Moving up by 1 from row 0 gives row -1, which raises and
// leaves the selection where it was.
void TSpreadsheetApp::OffsetSelection(int rows, int cols) {
  TRange r = selection_;
  r.Row1 += rows;
  r.Row2 += rows;
  r.Col1 += cols;
  r.Col2 += cols;
  Select(r);
}

// With columns 0, 1, 2 and 5 filled, the answer from 0 is 2, from 2 it is 5, and from 5 it is the
// last column of the sheet.
int TSpreadsheetApp::EndRight() const {
  const TSheet& s = ActiveSheetConst();
  const int r = selection_.Row1;
  int c = selection_.Col1;
  // There is no neighbour to test beyond the last column.
  if (c >= kMaxCols - 1) return c;
  if (s.Filled(r, c) && s.Filled(r, c + 1)) {
    while (c + 1 < kMaxCols && s.Filled(r, c + 1)) ++c;
    return c;
  }
  const int next = s.NextFilledRight(r, c);
  return next < 0 ? kMaxCols - 1 : next;
}

// The same rule as EndRight, down the first column of the selection.
int TSpreadsheetApp::EndDown() const {
  const TSheet& s = ActiveSheetConst();
  int r = selection_.Row1;
  const int c = selection_.Col1;
  if (r >= kMaxRows - 1) return r;
  if (s.Filled(r, c) && s.Filled(r + 1, c)) {
    while (r + 1 < kMaxRows && s.Filled(r + 1, c)) ++r;
    return r;
  }
  const int next = s.NextFilledDown(r, c);
  return next < 0 ? kMaxRows - 1 : next;
}

// The end is measured along the first row only. The range never gets narrower: columns 0 to 4 stay
// selected when the run ends at 2.
void TSpreadsheetApp::ExtendToRight() {
  const int end = EndRight();
  TRange r = selection_;
  r.Col1 = std::min(r.Col1, end);
  r.Col2 = std::max(r.Col2, end);
  selection_ = r;
}

void TSpreadsheetApp::ExtendDown() {
  const int end = EndDown();
  TRange r = selection_;
  r.Row1 = std::min(r.Row1, end);
  r.Row2 = std::max(r.Row2, end);
  selection_ = r;
}

void TSpreadsheetApp::ExtendRightToLastFilled() {
  const TSheet& s = ActiveSheetConst();
  const auto row = s.Rows.find(selection_.Row1);
  if (row == s.Rows.end()) return;
  // Col2 moves while the loop runs, so each later hit must lie further right and the largest
  // filled column remains.
  for (const auto& [c, cell] : row->second.Cells)
    if (c > selection_.Col2 && cell.Filled()) selection_.Col2 = c;
}

void TSpreadsheetApp::ExtendDownToLastFilled() {
  const TSheet& s = ActiveSheetConst();
  int last = selection_.Row2;
  // Starts below the present bottom row and visits stored rows only, so gaps cost nothing. One
  // filled cell within the columns is enough for a row to count.
  for (auto it = s.Rows.upper_bound(last); it != s.Rows.end(); ++it)
    for (const auto& [c, cell] : it->second.Cells)
      if (c >= selection_.Col1 && c <= selection_.Col2 && cell.Filled()) {
        last = it->first;
        break;
      }
  selection_.Row2 = last;
}

QString TSpreadsheetApp::SelectionText(bool flatten) const {
  const TSheet& s = ActiveSheetConst();
  const TRange& sel = selection_;
  // Cuts a selection that runs to the sheet's edge back to the filled area, but keeps its first
  // row and column. A selection wholly outside that area still gives one line.
  const int lastRow = std::min(sel.Row2, std::max(sel.Row1, s.LastRow()));
  const int lastCol = std::min(sel.Col2, std::max(sel.Col1, s.LastCol()));
  QString text;
  // The iterator moves along with r, since the rows are stored in order. A row that is not stored
  // leaves row null and is written as tabs only.
  auto from = s.Rows.lower_bound(sel.Row1);
  for (int r = sel.Row1; r <= lastRow; ++r) {
    const TRow* row = nullptr;
    if (from != s.Rows.end() && from->first == r) {
      row = &from->second;
      ++from;
    }
    // The dataset's text reader drops one leading tab of a line, which would shift a row
    // whose first cell is empty one column to the left; a second tab keeps it in place.
    if (flatten && lastCol > sel.Col1) {
      // A missing row, a missing cell and a cell that shows nothing all count as empty. For two
      // columns with only x in the second, the line is two tabs and x.
      const TCell* first = row ? row->Find(sel.Col1) : nullptr;
      if (!first || ShownText(*first).isEmpty()) text += '\t';
    }
    for (int c = sel.Col1; c <= lastCol; ++c) {
      // The tab is written whether or not the cell exists, so every line has the same columns.
      if (c > sel.Col1) text += '\t';
      if (row)
        if (const TCell* cell = row->Find(c))
          text += flatten ? Flattened(ShownText(*cell)) : QuotedCell(ShownText(*cell));
    }
    text += QStringLiteral("\r\n");
  }
  return text;
}

void TSpreadsheetApp::Paste() { PasteText(Clipboard); }

void TSpreadsheetApp::PasteText(const QString& text) {
  TSheet& s = ActiveSheet();
  const std::vector<QStringList> all = PastedRows(text);
  // Only the top-left cell of the selection matters. The size of the selection does not limit or
  // repeat the pasted block.
  const int r0 = selection_.Row1, c0 = selection_.Col1;
  int maxCols = 1;
  for (size_t i = 0; i < all.size(); ++i) {
    const QStringList& cells = all[i];
    maxCols = std::max(maxCols, static_cast<int>(cells.size()));
    const int r = r0 + static_cast<int>(i);
    if (r >= kMaxRows) Raise(QStringLiteral("The pasted text does not fit on the sheet"));
    for (int j = 0; j < cells.size(); ++j) {
      const int c = c0 + j;
      if (c >= kMaxCols) Raise(QStringLiteral("The pasted text does not fit on the sheet"));
      // An empty value does not create a cell, and it removes a plain one. A cell with bold or a
      // colour is not erased, because its font would go with it.
      if (cells[j].isEmpty()) {
        const TCell* old = s.Find(r, c);
        if (!old) continue;
        if (!old->Bold && old->ColorIndex == 0) {
          s.Erase(r, c);
          continue;
        }
      }
      TypeValue(s.At(r, c), cells[j]);
    }
  }
  // Empty text has no rows, yet one cell stays selected. Otherwise the widest row sets the width:
  // rows of 3 and 2 cells pasted at row 2, column 1 select rows 2 to 3 and columns 1 to 3.
  const int rows = std::max(1, static_cast<int>(all.size()));
  selection_ = {r0, c0, std::min(r0 + rows - 1, kMaxRows - 1),
                std::min(c0 + maxCols - 1, kMaxCols - 1)};
}

// Cells that do not exist yet are created to carry the font, so the work grows with the area of
// the selection, not with its filled cells.
void TSpreadsheetApp::SetBold(bool bold) {
  TSheet& s = ActiveSheet();
  for (int r = selection_.Row1; r <= selection_.Row2; ++r)
    for (int c = selection_.Col1; c <= selection_.Col2; ++c) s.At(r, c).Bold = bold;
}

// The index is held to what a byte can store: 300 becomes 255 and -1 becomes 0.
void TSpreadsheetApp::SetColorIndex(int index) {
  TSheet& s = ActiveSheet();
  for (int r = selection_.Row1; r <= selection_.Row2; ++r)
    for (int c = selection_.Col1; c <= selection_.Col2; ++c)
      s.At(r, c).ColorIndex = static_cast<std::uint8_t>(std::clamp(index, 0, 255));
}

void TSpreadsheetApp::AutoFitColumn(int number) {
  if (number < 1 || number > kMaxCols) Raise(QStringLiteral("No column %1").arg(number));
  TSheet& s = ActiveSheet();
  const int col = number - 1;
  double width = 0;
  for (const auto& [r, row] : s.Rows)
    if (const TCell* c = row.Find(col); c && c->Filled()) {
      // An estimate from the number of characters, with bold counted wider: 10 characters give 12
      // in plain type and 13 in bold.
      double w = ShownText(*c).size() * (c->Bold ? 1.15 : 1.05) + 1.5;
      width = std::max(width, w);
    }
  // A column without filled cells keeps its width. Short content is raised to 8.43, so 3 plain
  // characters, at 4.65, get that.
  if (width > 0) s.ColWidths[col] = std::clamp(width, 8.43, 255.0);
}

QString TSpreadsheetApp::Find(const QString& what) const {
  // Empty text is contained in every string and would match the first filled cell.
  if (what.isEmpty()) return QString();
  const TSheet& s = ActiveSheetConst();
  for (const auto& [r, row] : s.Rows)
    for (const auto& [c, cell] : row.Cells)
      if (cell.Filled() && ShownText(cell).contains(what, Qt::CaseInsensitive))
        return CellAddress(r, c);
  return QString();
}

// Unlike Find, the whole text of the cell must match, so "total" finds " Total " but not "Total
// net". Results come sheet by sheet, then row by row.
std::vector<TSpreadsheetApp::TCellPlace> TSpreadsheetApp::FindEvery(const QString& what) const {
  std::vector<TCellPlace> found;
  const QString wanted = what.trimmed();
  if (wanted.isEmpty()) return found;
  for (int i = 0; i < SheetCount(); ++i)
    for (const auto& [r, row] : Book.Sheets[i].Rows)
      for (const auto& [c, cell] : row.Cells)
        // A marker is text: numbers and dates are never formatted for it.
        if (cell.Kind == TCellKind::Text &&
            QStringView(cell.Text).trimmed().compare(wanted, Qt::CaseInsensitive) == 0)
          found.push_back({i + 1, r, c});
  return found;
}

// ---------------------------------------------------------------------------------------
// TFW_ExcelApp

TFW_ExcelApp::TFW_ExcelApp(const QString& fileName) {
  // The two steps fail differently. If starting fails, App stays empty, but after a failed opening
  // App is set, so success must be judged by ErrorText.
  try {
    App = std::make_unique<TSpreadsheetApp>();
  } catch (const std::exception& e) {
    ErrorText = QStringLiteral("App (1):") + QString::fromUtf8(e.what());
    return;
  }
  try {
    if (!fileName.isEmpty())
      App->OpenWorkbook(fileName);
    else
      App->AddWorkbook();
  } catch (const TKavrelError& e) {
    ErrorText = QStringLiteral("App (2):") + e.Message();
  } catch (const std::exception& e) {
    ErrorText = QStringLiteral("App (2):") + QString::fromUtf8(e.what());
  }
}

TFW_ExcelApp::~TFW_ExcelApp() = default;

TSpreadsheetApp& TFW_ExcelApp::Running() {
  if (!App) Raise(QStringLiteral("The spreadsheet is not running"));
  return *App;
}

void TFW_ExcelApp::SetVisible(bool visible) { Running().Visible = visible; }

void TFW_ExcelApp::Quit() {
  // Called for its check alone: quitting a second time raises.
  Running();
  App.reset();
}

// ---------------------------------------------------------------------------------------
// TFW_Excel

TFW_Excel::~TFW_Excel() = default;

bool TFW_Excel::Open(const QString& fileName) {
  // The new engine takes the place of the former one, whose workbook, selection and clipboard are
  // lost. References obtained from App() before this call are no longer valid.
  ExcelApp = std::make_unique<TFW_ExcelApp>(fileName);
  ErrorText = ExcelApp->ErrorText;
  return ErrorText.isEmpty();
}

// Two states are caught: Open was not called yet, or the engine did not start or has quit.
TSpreadsheetApp& TFW_Excel::App() {
  if (!ExcelApp) Raise(QStringLiteral("The spreadsheet is not running"));
  return ExcelApp->Running();
}

void TFW_Excel::SetVisible(bool visible) { App().Visible = visible; }

TActiveCell TFW_Excel::GetActiveCell() {
  TSpreadsheetApp& a = App();
  const TRange& s = a.Selection();
  TActiveCell cell;
  cell.Address = CellAddress(s.Row1, s.Col1);
  // A cell that was never filled is not stored. The address is still given, with empty text.
  if (const TCell* c = a.ActiveSheet().Find(s.Row1, s.Col1)) cell.Text = ShownText(*c);
  return cell;
}

bool TFW_Excel::CopySelection() {
  try {
    // App() is inside the try, so a spreadsheet that is not running also answers false. The
    // clipboard is replaced only once the text is complete. ErrorText is not cleared on success,
    // so it tells something only after false.
    App().CopySelection(FlattenLineBreaks);
    return true;
  } catch (const TKavrelError& e) {
    ErrorText = e.Message();
  } catch (const std::exception& e) {
    ErrorText = QString::fromUtf8(e.what());
  }
  return false;
}

QString TFW_Excel::FindAddress(const QString& text) { return App().Find(text); }

void TFW_Excel::SelectRange(const QString& address) { App().SelectAddress(address); }

void TFW_Excel::MoveUp(int n) { App().OffsetSelection(-n, 0); }

void TFW_Excel::MoveDown(int n) { App().OffsetSelection(n, 0); }

void TFW_Excel::SelectToRight() { App().ExtendToRight(); }

void TFW_Excel::SelectDown() { App().ExtendDown(); }

// Both moves start from the same top-left cell: the width follows the first row and the height
// follows the first column. A gap in either one ends the block there.
void TFW_Excel::SelectBlock() {
  SelectToRight();
  SelectDown();
}

bool TFW_Excel::ActivateSheet(int number) {
  try {
    App().ActivateSheet(number);
    return true;
  } catch (const TKavrelError& e) {
    ErrorText = e.Message();
  } catch (const std::exception& e) {
    ErrorText = QString::fromUtf8(e.what());
  }
  return false;
}

void TFW_Excel::Quit() {
  if (!ExcelApp) Raise(QStringLiteral("The spreadsheet is not running"));
  // The outer object and its ErrorText remain, so later calls raise until Open is called again.
  ExcelApp->Quit();
}

QString TFW_Excel::ClipboardText() { return App().Clipboard; }

void TFW_Excel::SetClipboardText(const QString& text) { App().Clipboard = text; }
