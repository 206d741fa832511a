// What freexl does not give of an Excel 97-2003 workbook, read from its BIFF records by our
// own walker: the saved results of formula cells, the sheets' visibility and the rows the
// spreadsheet hides.
//
// freexl skips FORMULA records, so a total typed as =H4*0.25 would come back as an empty
// cell and be filed as 0. The walker reads the Workbook stream out of the compound file
// (regular or mini stream), then the globals (BIFF version, date system, number formats,
// cell formats, sheets) and every worksheet's records. Every length and offset is checked
// against what is there; a file that does not hold together is refused with a reason, never
// read past its end.
#pragma once

#include <QByteArray>
#include <QString>
#include <set>
#include <vector>

#include "excel/workbook.h"

struct TBiffFormula {
  enum class Result : std::uint8_t {
    Value,       // Cell holds what the spreadsheet shows
    Empty,       // an empty text: the cell shows nothing
    Unreadable,  // no result saved, a truncated record or a result of unknown type
  };
  int Row = 0;
  int Col = 0;
  Result Got = Result::Value;
  TCell Cell;
};

struct TBiffSheet {
  // 0 visible, 1 hidden, 2 very hidden (only a macro can show it again).
  int Visibility = 0;
  bool Worksheet = true;  // a sheet of cells, not a chart or a module
  std::vector<TBiffFormula> Formulas;
  std::set<int> HiddenRows;
};

struct TBiffBook {
  std::vector<TBiffSheet> Sheets;  // in the order of the workbook's sheet list (as freexl's)
};

// Reads the formula results and sheet states of the compound file's workbook stream.
// maxFormulas bounds how many formula cells are kept, maxText the characters of one text
// result. False with why (English, for the refusal's reason) when the file does not hold
// together.
bool ReadBiffExtras(const QByteArray& file, qint64 maxFormulas, qint64 maxText, TBiffBook* book,
                    QString* why);
