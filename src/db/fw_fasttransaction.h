// Transactions straight on the Firebird client (their statements: fw_fastquery.h), for the
// loops that run one statement tens of thousands of times (the dataset write, the calculation's
// customer loop).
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

#include <QString>
#include <memory>

class TFW_Connection;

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
