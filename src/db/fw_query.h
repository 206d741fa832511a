// A forward-only query over Qt SQL that right-trims text values: the driver hands a CHAR(n)
// column of a UTF8 database back padded to 4n bytes, and every caller wants the text as
// stored.
#pragma once

#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QVariant>

#include "db/fw_connection.h"

// Errors of TFW_Query methods are the driver's plain message; the SQL helpers (fw_sql.h) put
// them into the error text form. A query on a connection that is not connected connects
// it first (when it has a database).
class TFW_Query {
 public:
  explicit TFW_Query(TFW_Connection& c);
  // Attaches the query to another connection (closes it first).
  void Attach(TFW_Connection& c);
  // Runs a statement as it stands: no parameter parsing, colons stay as they are.
  bool ExecDirect(const QString& sql, QString* error = nullptr);
  // Prepared statements with :NAME parameters.
  bool Prepare(const QString& sql, QString* error = nullptr);
  void Bind(const QString& name, const QVariant& v);
  void BindAt(int pos, const QVariant& v);
  bool Exec(QString* error = nullptr);
  // Opens a select (unprepared) and moves to its first row.
  bool Open(const QString& sql, QString* error = nullptr);
  // After Exec/Open of a select: first row already fetched; Eof() when none.
  bool Eof() const { return eof_; }
  // Raises TKavrelError (the database error text) when fetching the next row fails, so that
  // a loop over the rows never ends early as if the result were complete.
  void Next();
  bool Active() const { return active_; }
  QVariant Value(const QString& field) const;  // text right-trimmed
  QVariant Value(int index) const;
  QString Text(const QString& field) const;
  bool IsNull(const QString& field) const;
  QSqlRecord Record() const;
  void Close();
  QSqlQuery& Raw() { return q_; }

 private:
  static QVariant Trimmed(const QVariant& v);
  bool Ready(QString* error);
  // Moves to the next row; false (the query closed) when fetching it failed.
  bool Fetch(QString* error);
  TFW_Connection* conn_ = nullptr;
  QSqlQuery q_;
  bool eof_ = true;
  bool active_ = false;
};
