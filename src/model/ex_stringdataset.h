// TEX_StringDataset: the in-memory table of text cells through which every report table
// travels between the workbook, the XML file and the database. Cells are kept column-wise
// (one string list per field); look-ups by field name are a linear scan.
//
// Errors: loads report through ErrorText/Log and their result; conversion complaints are
// collected in Log and never stop a load. A value that a conversion or the database write
// refuses or reads differently from how it was typed is also kept in Issues, with its row
// and field, so that the load can tell the user where to find it (model/loadfindings.h).
// A row index out of range raises TKavrelError.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TFW_Framework;
struct TFW_FieldMap;

enum TConvFlag : unsigned {
  cfSqlNumericToLocal = 0x1,
  cfLocalNumericToSql = 0x2,
  cfCheckLocalNumeric = 0x4,
  cfCheckSqlNumeric = 0x8,
  cfSqlIntegerToLocal = 0x10,
  cfLocalIntegerToSql = 0x20,
  cfCheckLocalInteger = 0x40,
  cfCheckSqlInteger = 0x80,
  cfSqlDateToLocal = 0x100,
  cfLocalDateToSql = 0x200,
  cfCheckLocalDate = 0x400,
  cfCheckSqlDate = 0x800,
  cfStripApostrophe = 0x1000,
  cfAddApostrophe = 0x2000,
  cfXmlEscape = 0x8000,
  cfNotInText = 0x20000,
  cfNotInDatabase = 0x40000,
};
using TConvFlags = unsigned;

class TEX_StringDatasetField {
 public:
  int Index = 0;
  QString Name;
  QString ColumnName;
  QString DataType;
  int Size = 0;
  int Decimals = 0;
  QString Caption;
  // What the user reads about this field (Croatian, "Iznos PDV-a"); Caption is the
  // workbook's caption row.
  QString Label;
  bool IsNumeric = false;
  bool UserField = false;
  TConvFlags Flags = 0;
  TConvFlags ModeFlags[4] = {0, 0, 0, 0};

  void SetModeFlags(TConvFlags m1, TConvFlags m2, TConvFlags m3, TConvFlags m4) {
    ModeFlags[0] = m1;
    ModeFlags[1] = m2;
    ModeFlags[2] = m3;
    ModeFlags[3] = m4;
  }
};

class TEX_StringDatasetFieldList {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  TEX_StringDatasetField* operator[](int i) const { return items_[i].get(); }
  TEX_StringDatasetField* Items(int i) const { return items_[i].get(); }
  int IndexOfName(const QString& name) const;  // last match, -1 when none
  void Add(std::unique_ptr<TEX_StringDatasetField> f) { items_.push_back(std::move(f)); }
  void Clear() { items_.clear(); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 private:
  std::vector<std::unique_ptr<TEX_StringDatasetField>> items_;
};

// What was wrong with one value (see TEX_StringDataset::Issues).
enum class TIssueKind {
  NotNumber,            // no amount (tisuću)
  AmbiguousNumber,      // 1.234 or 1,234.56: a point that may group or be decimal
  DecimalPointRead,     // 3840.50 in local notation, read as 3840,50
  DecimalCommaRead,     // 3840,50 in an XML file, read as 3840.50
  NotInteger,           // no whole number
  NotDate,              // no date, or no real day (31.2.2024)
  TooLong,              // longer than the report allows for the field
  FormulaWithoutValue,  // a workbook formula whose result was never saved
  OutOfRange,           // a number the database column cannot hold
  RoundedToCents,       // an amount of an XML file with more than two decimals, rounded
  // Columns of a workbook's row table (Row -1; Read: the column's letters):
  MissingColumn,  // a field of the template has no column (Field: that field)
  UnknownColumn,  // a column whose name is no field (Value: the name, Field -1)
  UnnamedColumn,  // a column with values but no name (Field -1)
  UnknownName,    // a line of a one-field-per-line table whose name is no field (Field -1)
  // A field's name on more than one column (line); only the last is read (Field -1; Value:
  // the name, Read: the columns' letters, or the lines' sheet rows).
  RepeatedColumn,
  RepeatedName,
  // The table's marker once more, elsewhere in the workbook: what is under it is not read
  // (Row -1, Field -1; Value: the marker, Read: where the block read is; Sheet and Line: where
  // this one is).
  RepeatedMarker,
  // An element of an XML file's invoice or customer whose name is no field (Field -1;
  // Value: the name, Read: its text).
  UnknownElement,
  // An XML element's value with an entity reference the reader does not expand: the text
  // around it is read (Value: the text as written, Read: the text read).
  SplitValue,
  // A field's element twice in one XML customer, invoice or header block: only the later
  // value is read (Value: it, Read: the earlier one, left out).
  RepeatedElement,
  // Rows of a workbook's block that the spreadsheet hides (a filter): read all the same (Row
  // -1, Field -1; Read: their sheet rows, Line: the first).
  HiddenRows,
  // Cells filled right of a row table's last named column, on its rows: not read (Row -1,
  // Field -1; Read: the columns' letters, Line: the first row holding one).
  ValuesRightOfBlock,
  // A sheet the spreadsheet hides holding values, or one hidden so that only a macro shows it
  // again (Row -1, Field -1; Value: the sheet's name, Read: the tables read from it, Sheet and
  // Line: its first row with a value, Line 0 when it has none).
  HiddenSheet,
  VeryHiddenSheet,
};

struct TValueIssue {
  int Row = 0;    // 0-based row of the dataset
  int Field = 0;  // field index
  TIssueKind Kind = TIssueKind::NotNumber;
  QString Value;           // as typed
  QString Read;            // what it was read as (Reread kinds), in SQL notation
  int Line = 0;            // source line of the value itself; 0: the row's (RowLines)
  bool FromWrite = false;  // found by the database write, not the load
  QString Sheet;           // a workbook's sheet other than the table's, where Line is
};

namespace kavrel {
// What GetText writes above a table's values; the bits combine.
enum TextOption : int {
  TextTitle = 2,     // "[Name]"
  TextCaptions = 4,  // a line of the fields' captions
  TextNames = 8,     // a line of the fields' names
};
}  // namespace kavrel

// One field's values, row by row, in one buffer of UTF-16 text with the place and length of
// every cell: a table of 100,000 rows costs two bytes a character and eight a cell, where a
// string of its own for every cell cost some seventy. Indexing reads and writes a cell as a
// list of strings does (column[row] = value); a row out of range throws std::out_of_range.
class TEX_StringColumn {
 public:
  // A cell of a column that can be assigned and read like a QString.
  class Ref {
   public:
    Ref(TEX_StringColumn& column, qsizetype row) : column_(column), row_(row) {}
    Ref(const Ref&) = default;
    operator QString() const { return column_.at(row_); }
    Ref& operator=(const QString& value) {
      column_.set(row_, value);
      return *this;
    }
    Ref& operator=(const Ref& other) { return *this = other.column_.at(other.row_); }
    QStringView view() const { return column_.view(row_); }
    bool isEmpty() const { return view().isEmpty(); }
    qsizetype size() const { return view().size(); }
    void clear() { column_.set(row_, QStringView()); }
    friend bool operator==(const Ref& a, const QString& b) { return a.view() == QStringView(b); }
    friend bool operator!=(const Ref& a, const QString& b) { return !(a == b); }

   private:
    TEX_StringColumn& column_;
    qsizetype row_;
  };

  qsizetype size() const { return static_cast<qsizetype>(cells_.size()); }
  bool isEmpty() const { return cells_.empty(); }
  // The value of row (a null QString for an empty cell).
  QString at(qsizetype row) const {
    const QStringView v = view(row);
    return v.isEmpty() ? QString() : v.toString();
  }
  // The value of row, valid until the column changes.
  QStringView view(qsizetype row) const {
    const TCell& c = cells_.at(static_cast<size_t>(row));
    return QStringView(chars_.data() + c.Offset, c.Length);
  }
  void set(qsizetype row, QStringView value);
  void append(QStringView value = {});
  // Adds empty cells up to rows, or drops the last ones down to it.
  void resize(qsizetype rows);
  void removeLast();
  void clear();
  void reserve(qsizetype rows) { cells_.reserve(static_cast<size_t>(rows)); }
  QStringList toList() const;

  Ref operator[](qsizetype row) { return Ref(*this, row); }
  QString operator[](qsizetype row) const { return at(row); }

 private:
  struct TCell {
    quint32 Offset = 0;
    quint32 Length = 0;
  };
  quint32 Place(QStringView value);  // appends to the buffer; returns where
  void Compact();

  std::vector<char16_t> chars_;
  std::vector<TCell> cells_;
  qsizetype garbage_ = 0;  // characters of the buffer no cell uses any more
};

class TEX_StringDataset {
 public:
  explicit TEX_StringDataset(const QString& name);

  QString Name;
  QString TableName;
  std::vector<TEX_StringColumn> Columns;  // one per field, by field index
  TEX_StringDatasetFieldList Fields;
  bool AutoAddFields = false;
  int RecNo = -1;
  int RecordCount = 0;
  bool Eof = false;
  int Mode = 0;
  int TextOptions = 0;  // kavrel::TextOption bits
  QString ErrorText;
  QString ConvError;
  QString Status;
  QString Log;
  int WrittenCount = 0;
  int FailedCount = 0;

  // Values refused or read differently, by loads (SetValue) and the database write; a
  // load (LoadText) and ClearRows empty it, the database write keeps what the load found.
  std::vector<TValueIssue> Issues;
  // Where each row came from: the 1-based sheet row of a workbook or the line of an XML
  // file (0 when unknown). Kept beside the rows by AppendRow and ClearRows.
  std::vector<int> RowLines;
  // One-field-per-line workbook tables: the sheet row of each field's line, by field index.
  std::vector<int> FieldLines;
  // The sheet a workbook load read the rows from (the place's first part); empty for XML.
  QString SourceSheet;
  // Set before LoadText: the sheet row of the text's first line (0: rows get no lines).
  int SourceFirstLine = 0;
  // Set before SetValue and AppendRow by the XML walk: the line of the value or row.
  int SourceLine = 0;

  // Called once per row by LoadText and WriteToDatabase (the window's event pump; it
  // throttles itself).
  std::function<void()> OnProgress;

  // nullptr (and nothing added) when a field of that name exists.
  TEX_StringDatasetField* AddField(const QString& name, const QString& caption,
                                   const QString& dataType, int size, int decimals);
  bool FieldExists(const QString& name) const;
  TEX_StringDatasetField* FieldByName(const QString& name) const;
  void SetMode(int mode);

  void AppendRow();
  void First();
  void Next();
  void ClearRows();

  void SetValue(const QString& fieldName, const QString& value, bool log);
  // SetValue on the field of index field (from Fields), without looking up its name.
  void SetValueAt(int field, const QString& value, bool log);
  QString GetValue(const QString& fieldName) const;
  // The cell of field index field and row, and its replacement (no conversion, no issue);
  // a field or row out of range raises TKavrelError.
  QString Cell(int field, int row) const;
  void SetCell(int field, int row, const QString& value);
  // The value through the field's current flags. A value refused or read differently is
  // described in LastIssue (Row and Field unset) until the next call.
  QString Convert(const TEX_StringDatasetField& f, const QString& value);
  std::optional<TValueIssue> LastIssue;
  // Adds an issue for the current row (RecNo).
  void AddIssue(int field, TIssueKind kind, const QString& value, const QString& read = QString(),
                int line = 0);

  // quote, when given, renders every cell of the text (marker, captions, names, values), so
  // that a paste can keep a value with tabs or line breaks in its cell.
  QString GetText(bool fieldPerLine, bool raw, QString (*quote)(const QString&) = nullptr);
  // quotedLineBreaks: line breaks inside quotes belong to a value (a spreadsheet's copy);
  // false for text whose cells hold none, where a lone quote is just a character.
  // sheetBlock (row layout): the text is a sheet's block, whose reader names what cannot be
  // placed: a line without a value is no row (an empty row between invoices) and a column
  // without a name is no field. Otherwise an empty line is a row of empty cells and an
  // empty name fails the load.
  bool LoadText(const QString& text, bool fieldPerLine, bool quotedLineBreaks = true,
                bool sheetBlock = false);

  // Database side.
  void FillFieldMap(TFW_FieldMap& map) const;
  QString GetInsertSql(const QString& tableName) const;
  // Inserts every row on a connection of its own (settings of fw.Connection).
  // A failure to connect raises TKavrelError.
  bool WriteToDatabase(TFW_Framework& fw, const QString& tableName);

  // Splits one line into cells as the spreadsheet's clipboard text is split.
  static QStringList SplitCells(const QString& line);
  // Splits text into lines at CR, LF or CR LF; a final break adds no empty line.
  static QStringList SplitLines(const QString& text);

 private:
  void AddLog(int row, const QString& text);
};
