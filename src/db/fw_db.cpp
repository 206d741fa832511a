// Connection, query and the small SQL helpers.
#include "db/fw_db.h"

#include <QFileInfo>
#include <QMetaType>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlField>
#include <atomic>
#include <cmath>
#include <limits>

namespace {

// Character set and code page names go into statement and option text, where no
// parameter can carry them: only plain names are let through.
bool IsPlainName(const QString& s) {
  static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_]+$"));
  return re.match(s).hasMatch();
}

QString RightTrimBlanks(const QString& s) {
  qsizetype e = s.size();
  while (e > 0 && s[e - 1] == QChar(' ')) --e;
  return e == s.size() ? s : s.left(e);
}

}  // namespace

QString DbErrorText(const QString& message) {
  return QString::fromLatin1(kDbErrorClass) + QStringLiteral(" error raised, with message : ") +
         message;
}

QString DbErrorText(const QSqlError& e) { return DbErrorText(e.text().trimmed()); }

// ---------------------------------------------------------------------------------------
// TFW_Connection

TFW_Connection::TFW_Connection() {
  static std::atomic<int> counter{0};
  name_ = QStringLiteral("kavrel_connection_%1").arg(++counter);
}

TFW_Connection::~TFW_Connection() {
  if (QSqlDatabase::contains(name_)) {
    {
      QSqlDatabase db = QSqlDatabase::database(name_, false);
      db.close();
    }  // the handle must be gone before the connection is removed
    QSqlDatabase::removeDatabase(name_);
  }
}

void TFW_Connection::CopySettingsFrom(const TFW_Connection& other) {
  Protocol = other.Protocol;
  LibraryLocation = other.LibraryLocation;
  User = other.User;
  Password = other.Password;
  ClientCodePage = other.ClientCodePage;
}

bool TFW_Connection::Connect(QString* error) {
  auto fail = [error](const QString& m) {
    if (error) *error = m;
    return false;
  };
  if (Database.isEmpty())
    return fail(QStringLiteral("No database file is set for the connection."));
  // The Qt driver is linked to the system's client library; a configured library must at
  // least be there, so that a broken installation is named instead of silently ignored.
  if (!LibraryLocation.isEmpty() && !QFileInfo::exists(LibraryLocation))
    return fail(QStringLiteral("Database client library not found: ") + LibraryLocation);
  if (Protocol.isEmpty() || !QSqlDatabase::isDriverAvailable(Protocol))
    return fail(QStringLiteral("Database driver \"%1\" is not available (available: %2).")
                    .arg(Protocol, QSqlDatabase::drivers().join(QStringLiteral(", "))));
  const QString codePage = ClientCodePage.isEmpty() ? QStringLiteral("UTF8") : ClientCodePage;
  if (!IsPlainName(codePage))
    return fail(QStringLiteral("Invalid client code page \"%1\".").arg(codePage));

  if (QSqlDatabase::contains(name_)) {
    bool stale = false;
    {
      QSqlDatabase db = QSqlDatabase::database(name_, false);
      if (db.driverName() != Protocol) {
        db.close();
        stale = true;
      } else if (db.isOpen()) {
        if (db.databaseName() == Database) return true;
        db.close();
      }
    }
    if (stale) QSqlDatabase::removeDatabase(name_);
  }
  QSqlDatabase db = QSqlDatabase::contains(name_) ? QSqlDatabase::database(name_, false)
                                                  : QSqlDatabase::addDatabase(Protocol, name_);
  db.setDatabaseName(Database);
  db.setUserName(User);
  db.setPassword(Password);
  db.setConnectOptions(QStringLiteral("ISC_DPB_LC_CTYPE=") + codePage);
  if (!db.open()) {
    QString m = db.lastError().text().trimmed();
    if (m.isEmpty()) m = QStringLiteral("Cannot connect to the database ") + Database;
    return fail(m);
  }
  return true;
}

void TFW_Connection::Disconnect() {
  if (!QSqlDatabase::contains(name_)) return;
  QSqlDatabase db = QSqlDatabase::database(name_, false);
  db.close();
}

bool TFW_Connection::Connected() const {
  if (!QSqlDatabase::contains(name_)) return false;
  return QSqlDatabase::database(name_, false).isOpen();
}

QSqlDatabase TFW_Connection::Db() const {
  if (!QSqlDatabase::contains(name_)) return QSqlDatabase();
  return QSqlDatabase::database(name_, false);
}

bool TFW_Connection::StartTransaction(QString* error) {
  QSqlDatabase db = Db();
  if (!db.isOpen()) {
    if (error) *error = QStringLiteral("The connection is not connected.");
    return false;
  }
  if (db.transaction()) return true;
  if (error) *error = db.lastError().text().trimmed();
  return false;
}

bool TFW_Connection::Commit(QString* error) {
  QSqlDatabase db = Db();
  if (!db.isOpen()) {
    if (error) *error = QStringLiteral("The connection is not connected.");
    return false;
  }
  if (db.commit()) return true;
  if (error) *error = db.lastError().text().trimmed();
  return false;
}

bool TFW_Connection::Rollback() {
  QSqlDatabase db = Db();
  return db.isOpen() && db.rollback();
}

// ---------------------------------------------------------------------------------------
// TFW_Query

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
  // parsing, so ":LASTVAL" inside a procedure body stays what it is.
  if (!q_.exec(sql)) {
    if (error) *error = q_.lastError().text().trimmed();
    Close();
    return false;
  }
  if (q_.isSelect()) {
    active_ = true;
    eof_ = !q_.next();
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
  if (!q_.exec()) {
    if (error) *error = q_.lastError().text().trimmed();
    return false;
  }
  if (q_.isSelect()) {
    active_ = true;
    eof_ = !q_.next();
  }
  return true;
}

bool TFW_Query::Open(const QString& sql, QString* error) { return ExecDirect(sql, error); }

void TFW_Query::Next() {
  if (!active_ || eof_) return;
  eof_ = !q_.next();
}

QVariant TFW_Query::Trimmed(const QVariant& v) {
  if (v.isNull()) return v;
  if (v.typeId() == QMetaType::QString) return QVariant(RightTrimBlanks(v.toString()));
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

// ---------------------------------------------------------------------------------------
// SQL helpers

bool ExecSqlOn(TFW_Connection& c, const QString& sql, QString* error) {
  TFW_Query q(c);
  QString e;
  if (q.ExecDirect(sql, &e)) return true;
  if (error) *error = DbErrorText(e);
  return false;
}

bool ExecSql(TFW_Framework& fw, const QString& sql, QString* error, bool quiet) {
  QString e;
  if (ExecSqlOn(fw.Connection, sql, &e)) return true;
  if (error) *error = e;
  if (!quiet) fw.ShowError(e);
  return false;
}

bool OpenSql(TFW_Framework& fw, TFW_Query& q, const QString& sql) {
  q.Attach(fw.Connection);
  QString e;
  if (q.Open(sql, &e)) return true;
  fw.ShowError(DbErrorText(e));
  return false;
}

QString SelectText(TFW_Framework& fw, const QString& sql) {
  TFW_Query q(fw.Connection);
  if (!OpenSql(fw, q, sql) || q.Eof()) return QString();
  const QVariant v = q.Value(0);
  if (v.isNull()) return QString();
  const QString s =
      v.typeId() == QMetaType::QByteArray ? QString::fromUtf8(v.toByteArray()) : v.toString();
  return TrimControl(s);
}

int SelectInteger(TFW_Framework& fw, const QString& sql) {
  TFW_Query q(fw.Connection);
  if (!OpenSql(fw, q, sql) || q.Eof()) return 0;
  const QVariant v = q.Value(0);
  // A NULL reads as 0, as a field's integer value does; text that is no number is the
  // caller's problem and is raised.
  if (v.isNull()) return 0;
  switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float: {
      const double d = std::trunc(v.toDouble());
      if (d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max())
        throw TKavrelError(QStringLiteral("'%1' is not a valid integer value").arg(v.toString()));
      return static_cast<int>(d);
    }
    default:
      break;
  }
  const QString s = TrimControl(
      v.typeId() == QMetaType::QByteArray ? QString::fromUtf8(v.toByteArray()) : v.toString());
  if (s.isEmpty()) return 0;
  int out = 0;
  if (!TryTextToInt(s, out))
    throw TKavrelError(QStringLiteral("'%1' is not a valid integer value").arg(s));
  return out;
}

std::vector<std::pair<QString, QString>> SetNumericDisplayFormats(const QSqlRecord& rec) {
  std::vector<std::pair<QString, QString>> out;
  for (int i = 0; i < rec.count(); ++i) {
    const QSqlField f = rec.field(i);
    switch (f.metaType().id()) {
      case QMetaType::Double:
      case QMetaType::Float:
      case QMetaType::LongLong:
      case QMetaType::Int:
        break;
      default:
        continue;
    }
    // The driver reports a NUMERIC column's scale as the field's precision; a negative
    // value means it is not known, and the field keeps its format.
    const int scale = f.precision();
    if (scale <= 0) continue;
    out.emplace_back(f.name(), QStringLiteral("0.") + QString(scale, QChar('0')));
  }
  return out;
}
