// The spreadsheet client. TSpreadsheetApp is our own spreadsheet engine: one workbook in
// memory (read from a file or new), the active sheet, the selection and a clipboard of
// its own, with the moves, copy and paste, fonts and column widths that the workbook
// import and the workbook writer use. TFW_ExcelApp starts it and opens or creates the
// workbook; TFW_Excel owns a TFW_ExcelApp and offers the cursor and copy moves.
//
// Errors: TFW_ExcelApp reports starting ("App (1):") and opening ("App (2):") failures in
// ErrorText; CopySelection and ActivateSheet keep their error in ErrorText and answer
// false; every other operation raises TKavrelError (for example after Quit).
//
// The clipboard is the engine's own string, never the desktop's: the import must not
// overwrite what the user copied.
#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "excel/workbook.h"

class TSpreadsheetApp {
 public:
  TWorkbook Book;
  QString FullName;  // the file the workbook was opened from or saved to
  bool Visible = true;
  bool DisplayAlerts = true;
  QString Clipboard;

  // Workbooks.Open: reads the file (TKavrelError with the reader's message).
  void OpenWorkbook(const QString& file);
  // Workbooks.Add(xlWBATWorksheet): a new workbook with one empty sheet.
  void AddWorkbook();
  void SaveAs(const QString& path);

  int SheetCount() const { return static_cast<int>(Book.Sheets.size()); }
  void AddSheet();            // appends an empty sheet
  TSheet& Sheet(int number);  // 1-based; TKavrelError when there is none
  void SetSheetName(int number, const QString& name);
  void ActivateSheet(int number);  // the selection goes to A1
  int ActiveSheetNumber() const { return active_ + 1; }
  TSheet& ActiveSheet();

  const TRange& Selection() const { return selection_; }
  void Select(const TRange& r);
  void SelectAddress(const QString& address);
  // Range.Offset(rows, cols).Select: the whole selection moves.
  void OffsetSelection(int rows, int cols);
  // Range.End from the selection's top-left cell: the spreadsheet's rule (from a filled
  // cell whose neighbour is filled, the last filled cell of the run; otherwise the next
  // filled cell; the sheet's edge when there is none).
  int EndRight() const;
  int EndDown() const;
  // Range(Selection, Selection.End(...)).Select.
  void ExtendToRight();
  void ExtendDown();
  // Grows the selection down to the last row that has a filled cell within its columns.
  // Unlike the spreadsheet's current region, neither an empty first cell nor an empty row
  // in the middle of a block ends it: the rows below would be lost without a word.
  void ExtendDownToLastFilled();
  // Grows the selection right to the last filled cell of its first row, past empty cells.
  void ExtendRightToLastFilled();
  // Every cell of the workbook that shows just `what` (blanks around it and case aside): its
  // sheet's number (1-based), row and column.
  struct TCellPlace {
    int Sheet = 0;
    int Row = 0, Col = 0;
  };
  std::vector<TCellPlace> FindEvery(const QString& what) const;

  // The selection as tab-separated text of what the cells show, rows ended by CR LF; a
  // cell holding a tab, a line break or a quote is quoted (inner quotes doubled). Rows and columns
  // past the last filled cell of the sheet are left out: they are empty and would only add empty
  // lines. With flatten (the import's copy) a cell's tabs and line breaks become blanks instead (no
  // quoting), so that every cell stays one cell, and a row whose first cell is empty starts with
  // two tabs (the dataset's text reader drops one).
  QString SelectionText(bool flatten = false) const;
  void CopySelection(bool flatten = false) { Clipboard = SelectionText(flatten); }
  // Sheet.Paste: the clipboard's tab-separated text at the selection's top-left cell,
  // each value typed as the spreadsheet types it; the pasted range becomes the selection.
  // Quoted fields are read as SelectionText writes them (see QuotedCell), so a value with
  // tabs or line breaks stays one cell.
  void Paste();
  void PasteText(const QString& text);
  // A value as one cell of tab-separated text: quoted (inner quotes doubled) when it holds
  // a tab, a line break or a quote; otherwise as it is.
  static QString QuotedCell(const QString& value);
  void SetBold(bool bold);         // Selection.Font.Bold
  void SetColorIndex(int index);   // Selection.Font.ColorIndex
  void AutoFitColumn(int number);  // Columns(number).AutoFit, 1-based
  // Cells.Find(what): the first cell, row by row, whose shown text contains what
  // (case-insensitive, no wildcards); its "$A$1" address, or empty.
  QString Find(const QString& what) const;

 private:
  const TSheet& ActiveSheetConst() const;
  int active_ = 0;
  TRange selection_;
};

class TFW_ExcelApp {
 public:
  // Starts the engine; opens fileName, or creates a new workbook when it is empty.
  // Never raises: the outcome is in ErrorText.
  explicit TFW_ExcelApp(const QString& fileName);
  ~TFW_ExcelApp();
  TFW_ExcelApp(const TFW_ExcelApp&) = delete;
  TFW_ExcelApp& operator=(const TFW_ExcelApp&) = delete;

  std::unique_ptr<TSpreadsheetApp> App;  // empty when starting failed and after Quit
  QString ErrorText;

  void SetVisible(bool visible);
  void Quit();
  TSpreadsheetApp& Running();  // TKavrelError when the engine is not running
};

struct TActiveCell {
  QString Address;
  QString Text;  // what the cell shows
};

class TFW_Excel {
 public:
  TFW_Excel() = default;
  ~TFW_Excel();
  TFW_Excel(const TFW_Excel&) = delete;
  TFW_Excel& operator=(const TFW_Excel&) = delete;

  std::unique_ptr<TFW_ExcelApp> ExcelApp;
  QString ErrorText;
  // CopySelection puts multi-line cells on one line (see SelectionText).
  bool FlattenLineBreaks = false;

  bool Open(const QString& fileName);
  void SetVisible(bool visible);
  TActiveCell GetActiveCell();
  bool CopySelection();
  QString FindAddress(const QString& text);
  void SelectRange(const QString& address);
  void MoveUp(int n);
  void MoveDown(int n);
  void SelectToRight();
  void SelectDown();
  void SelectBlock();
  bool ActivateSheet(int number);
  void Quit();

  // The engine's clipboard.
  QString ClipboardText();
  void SetClipboardText(const QString& text);
  TSpreadsheetApp& App();  // TKavrelError when not running
};
