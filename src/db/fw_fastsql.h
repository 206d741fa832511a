// Prepared statements straight on the Firebird client, for the loops that run one statement
// tens of thousands of times (the dataset write, the calculation's customer loop).
//
// Through the Qt driver each execution costs several times the engine's own work there:
// every execution first closes a cursor that is not open (an error the client formats from
// its message file and the driver throws away), and every value travels through QVariant
// lists. These classes share the attachment of a connected TFW_Connection (which must stay
// connected while they live), run in a transaction of their own, and bind and read values
// as the Qt driver does (amounts rounded half up to the column's scale, dates as days,
// text as UTF-8, text right-trimmed on reading), so a statement gives the same rows either
// way.
//
// Errors come back as text in the driver's form: the client's messages joined by " - ",
// a blank, and what failed ("Unable to execute query").
#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>

class TFW_Connection;
class TFW_Framework;

class TFW_FastTransaction {
 public:
  explicit TFW_FastTransaction(TFW_Connection& c);
  ~TFW_FastTransaction();  // rolls back when still active
  TFW_FastTransaction(const TFW_FastTransaction&) = delete;
  TFW_FastTransaction& operator=(const TFW_FastTransaction&) = delete;

  // Read committed; a lock held by another transaction is an error at once (in one thread
  // nobody would release it). Connects the connection first when it is not connected.
  bool Start(QString* error = nullptr);
  bool Commit(QString* error = nullptr);
  bool Rollback();
  bool Active() const;
  // A statement as it stands (no parameters), as ExecSql runs it but inside this transaction.
  bool ExecDirect(const QString& sql, QString* error = nullptr);

 private:
  friend class TFW_FastQuery;
  struct TImpl;
  std::unique_ptr<TImpl> d_;
};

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

 private:
  friend class TFW_FastTransaction;
  struct TImpl;
  std::unique_ptr<TImpl> d_;
};

// Switches indexes off for a bulk change of their table and on again (rebuilt from the rows,
// with statistics that describe them) when it goes: keeping an index up to date row by row
// costs more than building it once. The statements run on the shared connection (which must
// be connected), each in a transaction of its own. An index that cannot be switched off is
// simply kept up to date; one that cannot be switched on again (its rows break a unique
// index, say) is reported through onError in the error text form of ExecSql and stays off.
// The index names are the program's own, never taken from input.
class TFW_IndexPause {
 public:
  TFW_IndexPause(TFW_Framework& fw, const QStringList& indexes,
                 std::function<void(const QString&)> onError);
  ~TFW_IndexPause();  // Resume()
  TFW_IndexPause(const TFW_IndexPause&) = delete;
  TFW_IndexPause& operator=(const TFW_IndexPause&) = delete;
  // Switches the paused indexes on again (once).
  void Resume();

 private:
  TFW_Framework& fw_;
  QStringList paused_;
  std::function<void(const QString&)> onError_;
};
