// The connection over Qt SQL, and the end of the embedded engine.
#include "db/fw_connection.h"

#include <ibase.h>

#include <atomic>

#include "db/fw_engine.h"
#include "db/fw_names.h"

// Besides building the text, this hands the bare message to NoteEngineError, so a call is not free
// of side effects.
QString DbErrorText(const QString& message) {
  kavrel::NoteEngineError(message);
  return QString::fromLatin1(kDbErrorClass) + QStringLiteral(" error raised, with message : ") +
         message;
}

QString DbErrorText(const QSqlError& e) { return DbErrorText(e.text().trimmed()); }

TFW_Connection::TFW_Connection() {
  // Qt registers connections by name for the whole process, so each object takes a number of its
  // own; the atomic counter keeps the names distinct even across threads.
  static std::atomic<int> counter{0};
  name_ = QStringLiteral("kavrel_connection_%1").arg(++counter);
}

TFW_Connection::~TFW_Connection() {
  if (QSqlDatabase::contains(name_)) {
    {
      // The false argument fetches the handle without opening the connection.
      QSqlDatabase db = QSqlDatabase::database(name_, false);
      db.close();
    }  // the handle must be gone before the connection is removed
    QSqlDatabase::removeDatabase(name_);
  }
}

// Database is not copied: the target keeps its own, and Connect refuses an empty one.
void TFW_Connection::CopySettingsFrom(const TFW_Connection& other) {
  Protocol = other.Protocol;
  User = other.User;
  Password = other.Password;
  ClientCodePage = other.ClientCodePage;
}

// May be called again at any time. An open connection to the same driver and database is kept as
// it is, so a changed user, password or code page takes effect only after Disconnect.
bool TFW_Connection::Connect(QString* error) {
  auto fail = [error](const QString& m) {
    if (error) *error = m;
    return false;
  };
  if (Database.isEmpty())
    return fail(QStringLiteral("No database file is set for the connection."));
  if (Protocol.isEmpty() || !QSqlDatabase::isDriverAvailable(Protocol))
    return fail(QStringLiteral("Database driver \"%1\" is not available (available: %2).")
                    .arg(Protocol, QSqlDatabase::drivers().join(QStringLiteral(", "))));
  const QString codePage = ClientCodePage.isEmpty() ? QStringLiteral("UTF8") : ClientCodePage;
  // The name goes into the connect options, where a semicolon would begin another option, so only
  // a plain name is accepted.
  if (!kavrel::db::IsPlainName(codePage))
    return fail(QStringLiteral("Invalid client code page \"%1\".").arg(codePage));

  if (QSqlDatabase::contains(name_)) {
    bool stale = false;
    {
      QSqlDatabase db = QSqlDatabase::database(name_, false);
      // Qt fixes the driver when a connection is added, so another Protocol needs a new
      // registration, while another database only needs closing and reopening.
      if (db.driverName() != Protocol) {
        db.close();
        stale = true;
      } else if (db.isOpen()) {
        if (db.databaseName() == Database) return true;
        db.close();
      }
    }
    // Done outside the block above, because Qt wants no handle left when a connection is removed.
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

// Closes the connection but leaves it registered, so the next Connect can reuse it.
void TFW_Connection::Disconnect() {
  if (!QSqlDatabase::contains(name_)) return;
  QSqlDatabase db = QSqlDatabase::database(name_, false);
  db.close();
}

bool TFW_Connection::Connected() const {
  if (!QSqlDatabase::contains(name_)) return false;
  return QSqlDatabase::database(name_, false).isOpen();
}

// Before the first Connect this is an invalid handle whose isOpen() is false, so the transaction
// methods need only that one test.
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

// A closed connection and a refused rollback both give false, without an error text.
bool TFW_Connection::Rollback() {
  QSqlDatabase db = Db();
  return db.isOpen() && db.rollback();
}

// The engine cannot be used again in this process afterwards, so this belongs after the last
// database work.
void ShutdownDatabaseEngine() { fb_shutdown(0, fb_shutrsn_app_stopped); }
