// A prepared statement straight on the Firebird client, inside a TFW_FastTransaction (see
// fw_fasttransaction.h for why and how values travel).
#pragma once

#include <QDate>
#include <QString>
#include <QVariant>
#include <memory>

class TFW_FastTransaction;

// Parameters are :NAME placeholders (outside quotes), addressed by position in order of
// appearance. Values stay bound until they are set again. Column and parameter positions
// are not checked beyond the statement's counts: a position out of range is ignored.
class TFW_FastQuery {
 public:
  explicit TFW_FastQuery(TFW_FastTransaction& t);
  ~TFW_FastQuery();
  TFW_FastQuery(const TFW_FastQuery&) = delete;
  TFW_FastQuery& operator=(const TFW_FastQuery&) = delete;

  bool Prepare(const QString& sql, QString* error = nullptr);
  int ParamCount() const;
  // Position of the first placeholder with this name (with or without the colon), -1 if none.
  int ParamIndex(const QString& name) const;

  void SetNull(int i);
  // False (and NULL bound) when the number does not fit the parameter's column, which
  // would otherwise wrap around into a wrong value.
  bool SetInt(int i, qint64 v);
  bool SetDouble(int i, double v);
  void SetText(int i, const QString& s);  // a null QString is bound as empty text
  void SetDate(int i, const QDate& d);    // an invalid date is bound as NULL
  // What TFW_Query::Bind does with a value: NULL for a null variant, else by its type.
  void SetValue(int i, const QVariant& v);

  // Runs the statement; a select is opened and its first row fetched.
  bool Exec(QString* error = nullptr);
  bool Eof() const;
  bool Next(QString* error = nullptr);
  int ColumnCount() const;
  bool IsNull(int c) const;
  // The value of the current row as TFW_Query::Value gives it (text right-trimmed, a NULL
  // as a null variant of the column's type); an invalid variant after the last row.
  QVariant Value(int c) const;

  // The same value as the row buffer holds it, without a QVariant: for reads of many rows,
  // where making a variant and a string of every value costs more than the engine's fetch.
  struct TRaw {
    enum class TType { Other, Null, Text, Integer, Date };
    TType Type = TType::Other;   // Other: a type only Value reads (floats, times, booleans)
    const char* Text = nullptr;  // UTF-8 without its padding blanks; valid until Next
    qsizetype Size = 0;
    qint64 Integer = 0;  // the value is Integer * 10^Scale
    int Scale = 0;
    qint64 JulianDay = 0;
  };
  TRaw Raw(int c) const;

 private:
  friend class TFW_FastTransaction;
  struct TImpl;
  std::unique_ptr<TImpl> d_;
};
