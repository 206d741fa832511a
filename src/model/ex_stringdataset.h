// TEX_StringDataset: the in-memory table of text cells through which every report table
// travels between the workbook, the XML file and the database. Cells are kept column-wise
// (one string list per field); look-ups by field name are a linear scan.
//
// Errors: loads report through ErrorText/Log and their result; conversion complaints are
// collected in Log and never stop a load. A row index out of range raises TKavrelError.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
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

class TEX_StringDataset {
 public:
  explicit TEX_StringDataset(const QString& name);

  QString Name;
  QString TableName;
  std::vector<QStringList> Columns;
  TEX_StringDatasetFieldList Fields;
  bool AutoAddFields = false;
  int RecNo = -1;
  int RecordCount = 0;
  bool Eof = false;
  int Mode = 0;
  int TextOptions = 0;  // 2 title, 4 captions, 8 names
  QString ErrorText;
  QString ConvError;
  QString Status;
  QString Log;
  int WrittenCount = 0;
  int FailedCount = 0;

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
  QString GetValue(const QString& fieldName) const;
  QString Convert(const TEX_StringDatasetField& f, const QString& value);

  // quote, when given, renders every cell of the text (marker, captions, names, values), so
  // that a paste can keep a value with tabs or line breaks in its cell.
  QString GetText(bool fieldPerLine, bool raw, QString (*quote)(const QString&) = nullptr);
  // quotedLineBreaks: line breaks inside quotes belong to a value (a spreadsheet's copy);
  // false for text whose cells hold none, where a lone quote is just a character.
  bool LoadText(const QString& text, bool fieldPerLine, bool quotedLineBreaks = true);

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
