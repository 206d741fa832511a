// The query over Qt SQL.
#include "db/fw_query.h"

#include <QMetaType>
#include <QSqlError>

#include "db/fw_names.h"
#include "util/fw_error.h"

TFW_Query::TFW_Query(TFW_Connection& c) : conn_(&c) {}

void TFW_Query::Attach(TFW_Connection& c) {
  Close();
  conn_ = &c;
}

bool TFW_Query::Ready(QString* error) {
  Close();
  if (!conn_->Connected() && !conn_->Connect(error)) return false;
  q_ = QSqlQuery(conn_->Db());
  q_.setForwardOnly(true);
  return true;
}

bool TFW_Query::ExecDirect(const QString& sql, QString* error) {
  if (!Ready(error)) return false;
  // exec() with the text hands the statement to the driver as it stands: no placeholder
  // parsing, so ":LASTVAL" inside a procedure body stays what it is. Outside a transaction
  // the driver commits on its own and answers true even when that commit failed (where
  // Firebird carries out DDL): the error it kept is the statement's failure.
  if (!q_.exec(sql) || (!q_.isSelect() && q_.lastError().isValid())) {
    if (error) *error = q_.lastError().text().trimmed();
    Close();
    return false;
  }
  if (q_.isSelect()) {
    active_ = true;
    if (!Fetch(error)) return false;
  }
  return true;
}

bool TFW_Query::Fetch(QString* error) {
  eof_ = !q_.next();
  // next() answers false both at the end and when the fetch failed: a failed fetch must not
  // pass for an empty or shorter result.
  if (eof_ && q_.lastError().isValid()) {
    if (error) *error = q_.lastError().text().trimmed();
    Close();
    return false;
  }
  return true;
}

bool TFW_Query::Prepare(const QString& sql, QString* error) {
  if (!Ready(error)) return false;
  if (!q_.prepare(sql)) {
    if (error) *error = q_.lastError().text().trimmed();
    Close();
    return false;
  }
  return true;
}

void TFW_Query::Bind(const QString& name, const QVariant& v) {
  q_.bindValue(name.startsWith(QChar(':')) ? name : QStringLiteral(":") + name, v);
}

void TFW_Query::BindAt(int pos, const QVariant& v) { q_.bindValue(pos, v); }

bool TFW_Query::Exec(QString* error) {
  active_ = false;
  eof_ = true;
  if (!q_.exec() || (!q_.isSelect() && q_.lastError().isValid())) {
    if (error) *error = q_.lastError().text().trimmed();
    return false;
  }
  if (q_.isSelect()) {
    active_ = true;
    return Fetch(error);
  }
  return true;
}

bool TFW_Query::Open(const QString& sql, QString* error) { return ExecDirect(sql, error); }

void TFW_Query::Next() {
  if (!active_ || eof_) return;
  QString error;
  if (!Fetch(&error)) throw TKavrelError(DbErrorText(error));
}

QVariant TFW_Query::Trimmed(const QVariant& v) {
  if (v.isNull()) return v;
  if (v.typeId() == QMetaType::QString) return QVariant(kavrel::db::RightTrimBlanks(v.toString()));
  return v;
}

QVariant TFW_Query::Value(const QString& field) const {
  if (!active_ || eof_) return QVariant();
  return Trimmed(q_.value(field));
}

QVariant TFW_Query::Value(int index) const {
  if (!active_ || eof_) return QVariant();
  return Trimmed(q_.value(index));
}

QString TFW_Query::Text(const QString& field) const {
  const QVariant v = Value(field);
  if (v.typeId() == QMetaType::QByteArray) return QString::fromUtf8(v.toByteArray());
  return v.toString();
}

bool TFW_Query::IsNull(const QString& field) const {
  if (!active_ || eof_) return true;
  return q_.isNull(field);
}

QSqlRecord TFW_Query::Record() const { return q_.record(); }

void TFW_Query::Close() {
  if (q_.isActive()) q_.finish();
  q_ = QSqlQuery();
  active_ = false;
  eof_ = true;
}
