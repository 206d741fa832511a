// Project databases: creation with the system tables, the project stamp, the upgrade of
// older system tables.
#include <ibase.h>

#include <QDate>
#include <QStringList>
#include <QUuid>
#include <utility>
#include <vector>

#include "db/fw_charsets.h"
#include "db/fw_names.h"
#include "db/fw_project.h"
#include "db/fw_query.h"
#include "db/fw_sql.h"
#include "db/fw_tables.h"
#include "util/fw_error.h"
#include "util/fw_utils.h"

namespace {

const QString kAppName = QStringLiteral("OPZ-STAT-1");

using kavrel::db::SingleQuoted;

QString CreationFailed(const QString& message) {
  return QString::fromLatin1(kDbErrorClass) +
         QStringLiteral(" file creation failed, with message : ") + message;
}

// The client's own texts for a failed call, joined as the Qt driver joins them.
QString StatusText(const ISC_STATUS* status) {
  QStringList parts;
  char buf[1024];
  const ISC_STATUS* p = status;
  while (fb_interpret(buf, sizeof buf, &p) > 0) parts << QString::fromUtf8(buf).trimmed();
  return parts.join(QStringLiteral(" - "));
}

// Columns of the system tables after their key column: name, type word, length.
struct TSysColumn {
  const char* Name;
  const char* Type;
  int Len;
};
struct TSysTable {
  const char* Name;
  std::vector<TSysColumn> Columns;
};

const std::vector<TSysTable>& SystemTables() {
  static const std::vector<TSysTable> tables = {
      {"FW_KEYS", {{"CONN", "INTEGER", 0}, {"LASTVAL", "INTEGER", 0}, {"TNAME", "CHAR", 20}}},
      {"FW_CONNECTION",
       {{"NAME", "CHAR", 30},
        {"HOST", "CHAR", 70},
        {"DATABASE", "CHAR", 100},
        {"UID", "CHAR", 70},
        {"PWD", "CHAR", 70},
        {"PORT", "CHAR", 10},
        {"KIND", "CHAR", 10},
        {"DRV_KEY", "CHAR", 10},
        {"CATALOG", "CHAR", 70},
        {"PROTOCOL", "CHAR", 70},
        {"DRV_DESC", "CHAR", 30},
        {"PROPS", "TEXT", 0},
        {"PROVIDER", "CHAR", 20},
        {"CLIBRARY", "CHAR", 100},
        {"IS_LOCAL", "INTEGER", 0},
        {"TBL_PREFIX", "CHAR", 10},
        {"TBL_SUFFIX", "CHAR", 10},
        {"FLD_PREFIX", "CHAR", 10},
        {"FLD_SUFFIX", "CHAR", 10}}},
      {"FW_SYSTBL",
       {{"FW_DB_VERSION", "CHAR", 20},
        {"PR_DB_VERSION", "CHAR", 20},
        {"PR_NAME", "CHAR", 30},
        {"PR_DATE", "CHAR", 20},
        {"APP_NAME", "CHAR", 20},
        {"DEF_CHARSET", "CHAR", 30}}},
      {"FW_STEP",
       {{"NAME", "CHAR", 30},
        {"IDX", "INTEGER", 0},
        {"X", "INTEGER", 0},
        {"Y", "INTEGER", 0},
        {"W", "INTEGER", 0},
        {"H", "INTEGER", 0},
        {"TABLE_NAME", "CHAR", 50},
        {"REC_COUNT", "INTEGER", 0},
        {"EXEC_RESULT", "CHAR", 1},
        {"EXEC_RESULT_LONG", "CHAR", 255},
        {"EXEC_FLAGS", "CHAR", 10},
        {"EXEC_START", "DATETIME", 0},
        {"EXEC_END", "DATETIME", 0},
        {"EXEC_TIME", "INTEGER", 0},
        {"EXEC_REC_COUNT", "INTEGER", 0},
        {"EXEC_LOG", "TEXT", 0},
        {"TYPE1", "CHAR", 1},
        {"TYPE2", "CHAR", 10},
        {"TYPE3", "CHAR", 20},
        {"IS_TEMP", "INTEGER", 0},
        {"SQL_TEXT", "TEXT", 0},
        {"IO_FILE", "CHAR", 250},
        {"IO_SHEET", "CHAR", 50},
        {"IO_RANGE", "CHAR", 20},
        {"ID_FW_CONNECTION", "INTEGER", 0},
        {"CREATE_PK", "INTEGER", 0},
        {"NOT_UTF8", "INTEGER", 0},
        {"SETTINGS1", "TEXT", 0}}},
      {"FW_FIELD_MAP",
       {{"ID_FW_STEP", "INTEGER", 0},
        {"FIELD_NAME1", "CHAR", 50},
        {"FIELD_NAME2", "CHAR", 50},
        {"FIELD_TYPE", "CHAR", 10},
        {"FIELD_LEN", "INTEGER", 0},
        {"FIELD_DEC", "INTEGER", 0},
        {"FIELD_USED", "INTEGER", 0},
        {"FIELD_TYPE_PAS", "CHAR", 25},
        {"FIELD_CHARSET", "CHAR", 50},
        {"FIELD_COLLATION", "CHAR", 50}}},
  };
  return tables;
}

const QString kFieldsAll = QStringLiteral(
    "CREATE PROCEDURE \"FIELDS_ALL\" RETURNS(  \"TABLE_NAME\" CHAR(100) ,  \"COLUMN_NAME\" "
    "CHAR(100) )AS begin for SELECT a.RDB$RELATION_NAME,  b.RDB$FIELD_NAME FROM RDB$RELATIONS  a "
    "LEFT JOIN RDB$RELATION_FIELDS b on a.RDB$RELATION_NAME=b.RDB$RELATION_NAME WHERE "
    "a.RDB$SYSTEM_FLAG = 0 ORDER BY 1,2 INTO :TABLE_NAME, :COLUMN_NAME do suspend;end");

const QString kGetIdentity = QStringLiteral(
    "CREATE  PROCEDURE \"FW_GET_IDENTITY\" RETURNS(  \"LASTVAL\" INTEGER)AS begin      select "
    "lastval from fw_keys where conn=current_connection into :LASTVAL;     delete from fw_keys "
    "where conn=current_connection;     if (LASTVAL is null) then      begin          "
    "LASTVAL=-1;     end      suspend;end");

// Statement groups that bring older system tables up to date, each run when the
// database's version is below its bound.
const std::vector<std::pair<int, QStringList>>& UpgradeGroups() {
  auto v = [](int n) {
    return QStringLiteral("UPDATE \"FW_SYSTBL\" SET \"FW_DB_VERSION\"=%1").arg(n);
  };
  static const std::vector<std::pair<int, QStringList>> groups = {
      {2, {QStringLiteral("ALTER TABLE \"FW_FIELD_MAP\" ADD \"FIELD_TYPE_PAS\" CHAR(25)"), v(2)}},
      {3, {QStringLiteral("CREATE GENERATOR \"ID_FW_TABLE_NAME\""), v(3)}},
      {4, {QStringLiteral("ALTER TABLE \"FW_STEP\" ADD \"NOT_UTF8\" INTEGER"), v(4)}},
      {5,
       {QStringLiteral("ALTER TABLE \"FW_SYSTBL\" ADD \"DEF_CHARSET\" CHAR(30)"),
        QStringLiteral("UPDATE \"FW_SYSTBL\" SET \"DEF_CHARSET\"='UTF8'"),
        QStringLiteral("ALTER TABLE \"FW_FIELD_MAP\" ADD \"FIELD_CHARSET\" CHAR(50)"),
        QStringLiteral("ALTER TABLE \"FW_FIELD_MAP\" ADD \"FIELD_COLLATION\" CHAR(50)"), v(5)}},
      {6, {QStringLiteral("ALTER TABLE \"FW_CONNECTION\" ADD \"IS_LOCAL\" INTEGER"), v(6)}},
      {7, {QStringLiteral("ALTER TABLE \"FW_STEP\" ADD \"REC_COUNT\" INTEGER"), v(7)}},
      {8,
       {QStringLiteral("ALTER TABLE \"FW_CONNECTION\" ADD \"TBL_PREFIX\" char(10)"),
        QStringLiteral("ALTER TABLE \"FW_CONNECTION\" ADD \"TBL_SUFFIX\" char(10)"),
        QStringLiteral("ALTER TABLE \"FW_CONNECTION\" ADD \"FLD_PREFIX\" char(10)"),
        QStringLiteral("ALTER TABLE \"FW_CONNECTION\" ADD \"FLD_SUFFIX\" char(10)"), v(8)}},
      {9, {QStringLiteral("ALTER TABLE \"FW_STEP\" ADD \"SETTINGS1\" BLOB SUB_TYPE TEXT"), v(9)}},
      {10, {QStringLiteral("ALTER TABLE \"FW_STEP\" ADD \"IS_TEMP\" INTEGER"), v(10)}},
      {11,
       {QStringLiteral("ALTER TABLE \"FW_STEP\" ADD \"EXEC_RESULT\" CHAR(1)"),
        QStringLiteral("ALTER TABLE \"FW_STEP\" ADD \"EXEC_RESULT_LONG\" CHAR(255)"),
        QStringLiteral("ALTER TABLE \"FW_STEP\" ADD \"EXEC_FLAGS\" CHAR(10)"),
        QStringLiteral("ALTER TABLE \"FW_STEP\" ADD \"EXEC_START\" TIMESTAMP"),
        QStringLiteral("ALTER TABLE \"FW_STEP\" ADD \"EXEC_END\" TIMESTAMP"),
        QStringLiteral("ALTER TABLE \"FW_STEP\" ADD \"EXEC_TIME\" INTEGER"),
        QStringLiteral("ALTER TABLE \"FW_STEP\" ADD \"EXEC_REC_COUNT\" INTEGER"),
        QStringLiteral("ALTER TABLE \"FW_STEP\" ADD \"EXEC_LOG\" BLOB SUB_TYPE TEXT"), v(11)}},
  };
  return groups;
}

// The project database is scratch: deleted at every start and re-created by every DB
// write. Waiting for the disk on each of the many small commits of its creation (and of
// each step) buys nothing, so the new file is switched to asynchronous writes. A failure
// here only costs speed.
void SetAsyncWrites(const TFW_Info& info, const QString& file) {
  const QByteArray name = file.toUtf8();
  QByteArray dpb;
  dpb.append(char(isc_dpb_version1));
  // Only the owner may change it: the user the file was created for.
  const QByteArray user = info.User.toUtf8().left(255);
  const QByteArray password = info.Password.toUtf8().left(255);
  dpb.append(char(isc_dpb_user_name)).append(char(user.size())).append(user);
  dpb.append(char(isc_dpb_password)).append(char(password.size())).append(password);
  dpb.append(char(isc_dpb_force_write)).append(char(1)).append(char(0));
  ISC_STATUS_ARRAY status{};
  isc_db_handle db = 0;
  if (isc_attach_database(status, 0, name.constData(), &db, static_cast<short>(dpb.size()),
                          dpb.constData()) == 0)
    isc_detach_database(status, &db);
}

// Creates the empty database file through the client library: the Qt driver can only
// attach to existing databases. The statement holds the password, so it never goes into
// a message; only the client's error texts do.
bool CreateDatabaseFile(const TFW_Info& info, const kavrel::db::CharsetInfo& charset,
                        const QString& file, QString* error) {
  // A collation exists for its own character set only.
  const QString collation = *charset.Collation
                                ? QStringLiteral(" COLLATION ") + QLatin1String(charset.Collation)
                                : QString();
  const QByteArray sql =
      (QStringLiteral("CREATE DATABASE ") + SingleQuoted(file) + QStringLiteral(" USER ") +
       SingleQuoted(info.User) + QStringLiteral(" PASSWORD ") + SingleQuoted(info.Password) +
       QStringLiteral(" PAGE_SIZE 8192 DEFAULT CHARACTER SET ") + charset.Name + collation)
          .toUtf8();
  ISC_STATUS_ARRAY status{};
  isc_db_handle db = 0;
  isc_tr_handle tr = 0;
  if (isc_dsql_execute_immediate(status, &db, &tr, 0, sql.constData(), SQL_DIALECT_V6, nullptr)) {
    *error = StatusText(status);
    if (error->isEmpty()) *error = QStringLiteral("Cannot create the database file ") + file;
    if (tr) isc_rollback_transaction(status, &tr);
    if (db) isc_detach_database(status, &db);
    return false;
  }
  if (tr) isc_commit_transaction(status, &tr);
  if (db) isc_detach_database(status, &db);
  SetAsyncWrites(info, file);
  return true;
}

}  // namespace

// Every project database is a copy of a ready one made by this (fw_readydb.cpp): raise its
// kCreationVersion whenever what this makes changes.
bool CreateDatabase(TFW_Framework& fw, const QString& file, QString* error) {
  auto fail = [&fw, error](const QString& text) {
    fw.ShowError(text);
    if (error) *error = text;
    return false;
  };
  // The character set goes into the statement as a name: only one of the known sets, so
  // that a value from the settings file can never change the statement.
  const kavrel::db::CharsetInfo* charset = kavrel::db::FindCharset(fw.Info.DefaultCharacterSet);
  if (!charset)
    return fail(
        CreationFailed(QStringLiteral("Invalid default character set \"%1\" in the settings file.")
                           .arg(fw.Info.DefaultCharacterSet)));
  QString e;
  if (!CreateDatabaseFile(fw.Info, *charset, file, &e)) return fail(CreationFailed(e));

  std::unique_ptr<TFW_Connection> c = fw.NewConnection();
  c->Database = file;
  if (!c->Connect(&e)) return fail(CreationFailed(e));
  ExecSqlOn(*c, QStringLiteral("CREATE DOMAIN \"PKEY\" AS INTEGER NOT NULL;"), nullptr);
  ExecSqlOn(*c, QStringLiteral("CREATE GENERATOR \"ID_FW_TABLE_NAME\""), nullptr);

  // The field map holds only the columns of the table being made, whatever earlier steps
  // left in it.
  for (const TSysTable& t : SystemTables()) {
    fw.FieldMap.Clear();
    for (const TSysColumn& col : t.Columns)
      AddMapField(fw.FieldMap, QString::fromLatin1(col.Name), QString::fromLatin1(col.Type),
                  col.Len, 0);
    const QString name = QString::fromLatin1(t.Name);
    CreateTableFromMap(*c, fw.FieldMap, name, true, true, name != QLatin1String("FW_KEYS"), false,
                       nullptr);
  }
  fw.FieldMap.Clear();

  if (!ExecSqlOn(*c, kFieldsAll, &e)) fw.ShowError(QStringLiteral("Create procedure failed:") + e);
  if (!ExecSqlOn(*c, kGetIdentity, &e))
    fw.ShowError(QStringLiteral("Create procedure failed:") + e);

  ExecSqlOn(*c,
            QStringLiteral("INSERT INTO FW_SYSTBL (PR_NAME,DEF_CHARSET) VALUES (") +
                SingleQuoted(QStringLiteral("New project")) + QChar(',') +
                SingleQuoted(fw.Info.DefaultCharacterSet) + QChar(')'),
            nullptr);
  // The new database's one row carries the current version of the system tables.
  if (!ExecSqlOn(*c, QStringLiteral("UPDATE \"FW_SYSTBL\" SET \"FW_DB_VERSION\"='11'"), &e))
    return fail(e);
  c->Disconnect();
  return true;
}

bool CreateProject(TFW_Framework& fw, const QString& file, const QString& projectName,
                   QString* error) {
  LeaveProject(fw);
  {
    QString e;
    bool shown = false;
    if (!kavrel::CopyReadyDatabase(fw, file, fw.NewDatabaseContents, &e, &shown)) {
      if (!shown) fw.ShowError(e);
      if (error) *error = e;
      return false;
    }
  }
  std::unique_ptr<TFW_Connection> c = fw.NewConnection();
  c->Database = file;
  TFW_Query q(*c);
  QString e;
  bool ok = q.Prepare(QStringLiteral("UPDATE FW_SYSTBL SET PR_NAME=:PR_NAME, PR_DATE=:PR_DATE, "
                                     "APP_NAME=:APP_NAME, PR_DB_VERSION=:PR_DB_VERSION"),
                      &e);
  if (ok) {
    q.Bind(QStringLiteral("PR_NAME"), TrimControl(projectName));
    q.Bind(QStringLiteral("PR_DATE"), QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    q.Bind(QStringLiteral("APP_NAME"), kAppName);
    q.Bind(QStringLiteral("PR_DB_VERSION"), QStringLiteral("1"));
    ok = q.Exec(&e);
  }
  q.Close();
  // The run's stamp, in the database's own description where no table of the report or of
  // the framework has to carry it: a reopen compares it (OpenProject).
  const QString stamp = QUuid::createUuid().toString(QUuid::WithoutBraces);
  if (ok)
    ok = ExecSqlOn(*c, QStringLiteral("COMMENT ON DATABASE IS ") + SingleQuoted(stamp), &e);
  else
    e = DbErrorText(e);
  c->Disconnect();
  if (!ok) {
    fw.ShowError(e);
    if (error) *error = e;
    return false;
  }
  fw.CreatedProjectFile = file;
  fw.CreatedProjectStamp = stamp;
  return true;
}

void UpgradeSystemTables(TFW_Framework& fw) {
  int v = 0;
  try {
    v = SelectInteger(fw, QStringLiteral("select fw_db_version from fw_systbl"));
  } catch (const TKavrelError&) {
    v = 0;  // a version that cannot be read counts as the oldest
  }
  for (const auto& [bound, statements] : UpgradeGroups()) {
    if (v >= bound) continue;
    for (const QString& s : statements) ExecSql(fw, s, nullptr, false);
  }
}
