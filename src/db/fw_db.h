// Database access over Qt SQL (Firebird embedded through the QIBASE driver).
//
// TFW_Connection wraps one QSqlDatabase under a unique connection name. TFW_Query wraps
// a forward-only QSqlQuery and right-trims text values: the driver hands a CHAR(n)
// column of a UTF8 database back padded to 4n bytes, and every caller wants the text as
// stored. Errors come back as text in one form: "<class> error raised, with message : <m>".
#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QVariant>
#include <memory>
#include <vector>

#include "db/fw_info.h"
#include "util/fw_error.h"
#include "util/fw_prompts.h"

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
  QString LibraryLocation;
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

// Errors of TFW_Query methods are the driver's plain message; the SQL helpers below put
// them into the error text form. A query on a connection that is not connected connects
// it first (when it has a database), as the original database components did.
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

// The in-memory field map from which tables are created.
struct TFW_FieldMapRow {
  QString FIELD_NAME;  // 30
  QString FIELD_TYPE;  // 30
  int FIELD_LEN = 0;
  int FIELD_DEC = 0;
  QString FIELD_CHARSET;    // 50
  QString FIELD_COLLATION;  // 50
};
struct TFW_FieldMap {
  std::vector<TFW_FieldMapRow> Rows;
  void Clear() { Rows.clear(); }
};

class TFW_Framework {
 public:
  TFW_Framework();
  ~TFW_Framework();

  // Process-wide initialisation from the program's full path: folders (created when
  // missing; TKavrelError when that fails), settings file, format sets, connection
  // settings. Applies the database format set as the current format.
  void Init(const QString& programPath);

  TFW_Info Info;
  TFW_Connection Connection;
  TFW_FieldMap FieldMap;

  void SetPrompts(IPrompts* p) { prompts_ = p ? p : &fallback_; }
  IPrompts& Prompts() { return *prompts_; }
  void ShowError(const QString& text) { prompts_->ShowMessage(text); }

  // New connection with the settings of the shared one (no database set).
  std::unique_ptr<TFW_Connection> NewConnection() const;

  int LockFd = -1;  // held lock file of the open project

 private:
  TStderrPrompts fallback_;
  IPrompts* prompts_ = &fallback_;
};

// SQL helpers.
bool ExecSqlOn(TFW_Connection& c, const QString& sql, QString* error);
bool ExecSql(TFW_Framework& fw, const QString& sql, QString* error = nullptr, bool quiet = false);
bool OpenSql(TFW_Framework& fw, TFW_Query& q, const QString& sql);
QString SelectText(TFW_Framework& fw, const QString& sql);
// 0 when the query fails or has no rows; TKavrelError when the value is not a number.
int SelectInteger(TFW_Framework& fw, const QString& sql);
// "0." followed by one zero per decimal place, per numeric column with scale > 0
// (column name -> format); the report engine and grids format with it.
std::vector<std::pair<QString, QString>> SetNumericDisplayFormats(const QSqlRecord& rec);

// Table creation from the field map.
void AddMapField(TFW_FieldMap& map, const QString& name, const QString& type, int len, int dec,
                 const QString& charset = QString(), const QString& collation = QString());
QString MapColumnText(const TFW_FieldMapRow& row);
// Builds the CREATE TABLE statement (exposed for tests).
QString CreateTableSql(const TFW_FieldMap& map, const QString& table, bool withKey);
bool CreateTableFromMap(TFW_Connection& c, const TFW_FieldMap& map, const QString& table,
                        bool withKey, bool trigger1, bool trigger2, bool trigger3,
                        QString* error);

// Project databases.
bool CreateDatabase(TFW_Framework& fw, const QString& file);
bool CreateProject(TFW_Framework& fw, const QString& file, const QString& projectName);
void UpgradeSystemTables(TFW_Framework& fw);
bool OpenProject(TFW_Framework& fw, const QString& fileName, QString* error);
void CloseProject(TFW_Framework& fw);
bool LockProjectFile(TFW_Framework& fw, const QString& path, bool keepOpen);
bool UnlockProjectFile(TFW_Framework& fw, const QString& path);
// The main window's one project database, dbFileName inside DbFolder.
void NewProjectDatabase(TFW_Framework& fw, const QString& dbFileName);
bool OpenProjectDatabase(TFW_Framework& fw, const QString& dbFileName);
// Whether another process holds the lock file of the database dbPath ("<dbPath>.$").
bool ProjectLockHeldByOther(const QString& dbPath);
// Disconnect, open the project, connect (what the calculation, writer and printing do
// first). False (after a message box) when the connection cannot be made.
bool ReconnectProject(TFW_Framework& fw, const QString& dbFileName);
// Ends the embedded engine's and the client's threads; called once, just before the
// process exits, so that teardown does not race with them.
void ShutdownDatabaseEngine();
