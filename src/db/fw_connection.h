// One database connection over Qt SQL (Firebird embedded through the QIBASE driver), kept
// under a unique Qt connection name. Errors come back as the driver's plain message; the
// SQL helpers (fw_sql.h) put them into the one error text form with DbErrorText.
#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

// The one error text form of database errors: "<class> error raised, with message : <m>".
QString DbErrorText(const QSqlError& e);
QString DbErrorText(const QString& message);
inline const char* kDbErrorClass = "EDatabaseError";

class TFW_Connection {
 public:
  TFW_Connection();
  ~TFW_Connection();
  TFW_Connection(const TFW_Connection&) = delete;
  TFW_Connection& operator=(const TFW_Connection&) = delete;

  QString Protocol = QStringLiteral("QIBASE");
  QString User;
  QString Password;
  QString ClientCodePage;  // empty: UTF8
  QString Database;        // full path of the database file

  // Same settings (not the database) as another connection.
  void CopySettingsFrom(const TFW_Connection& other);
  // Connects to Database; on failure error holds the driver's message (plain).
  bool Connect(QString* error = nullptr);
  void Disconnect();
  bool Connected() const;
  QSqlDatabase Db() const;

  bool StartTransaction(QString* error = nullptr);
  bool Commit(QString* error = nullptr);
  bool Rollback();

 private:
  QString name_;
};

// Ends the embedded engine's and the client's threads; called once, just before the
// process exits, so that teardown does not race with them.
void ShutdownDatabaseEngine();
