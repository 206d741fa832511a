// Project databases: creation with the system tables, the project stamp, the upgrade of
// older system tables, opening with the identity check, the lock file, and the password
// staying out of every message.
#include <sys/stat.h>
#include <unistd.h>

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "db/fw_lockfile.h"
#include "dbtest.h"
#include "testchild.h"

namespace {

// OpenForeign and ReconnectProject compare this text whole with what the program reports, so the
// program's wording and this constant must change together. kDbName is a bare file name:
// OpenProject, NewProjectDatabase and ClaimProjectDatabase take it as it is, while CreateProject,
// CreateDatabase and ProjectLockHeldByOther get it with Info.DbFolder in front, which ends in its
// own slash.
const QString kNotProject = QStringLiteral("This is not OPZ-STAT-1 project!");
const QString kDbName = QStringLiteral("VAV_IVEV_1.FDB");

// Puts the key column in front of the given ones, its name made from the table's: FW_STEP starts
// with "ID_FW_STEP INTEGER". The position counts, because ExpectSystemTables compares whole lists
// in order.
QStringList WithKey(const QString& table, const QStringList& columns) {
  return QStringList{QStringLiteral("ID_") + table + QStringLiteral(" INTEGER")} + columns;
}

// The expected schema, each column written as TableColumns reports it, name then type, in the
// order a new database has them. An upgraded database has the same columns in another order, so a
// test of one has to sort both sides first. A column added to the program's system tables must be
// added here too.
const QList<std::pair<QString, QStringList>>& SystemTables() {
  static const QList<std::pair<QString, QStringList>> t = {
      {"FW_KEYS", WithKey("FW_KEYS", {"CONN INTEGER", "LASTVAL INTEGER", "TNAME CHAR(20)"})},
      {"FW_CONNECTION",
       WithKey(
           "FW_CONNECTION",
           {"NAME CHAR(30)", "HOST CHAR(70)", "DATABASE CHAR(100)", "UID CHAR(70)", "PWD CHAR(70)",
            "PORT CHAR(10)", "KIND CHAR(10)", "DRV_KEY CHAR(10)", "CATALOG CHAR(70)",
            "PROTOCOL CHAR(70)", "DRV_DESC CHAR(30)", "PROPS TEXT", "PROVIDER CHAR(20)",
            "CLIBRARY CHAR(100)", "IS_LOCAL INTEGER", "TBL_PREFIX CHAR(10)", "TBL_SUFFIX CHAR(10)",
            "FLD_PREFIX CHAR(10)", "FLD_SUFFIX CHAR(10)"})},
      {"FW_SYSTBL",
       WithKey("FW_SYSTBL", {"FW_DB_VERSION CHAR(20)", "PR_DB_VERSION CHAR(20)", "PR_NAME CHAR(30)",
                             "PR_DATE CHAR(20)", "APP_NAME CHAR(20)", "DEF_CHARSET CHAR(30)"})},
      {"FW_STEP", WithKey("FW_STEP", {"NAME CHAR(30)",
                                      "IDX INTEGER",
                                      "X INTEGER",
                                      "Y INTEGER",
                                      "W INTEGER",
                                      "H INTEGER",
                                      "TABLE_NAME CHAR(50)",
                                      "REC_COUNT INTEGER",
                                      "EXEC_RESULT CHAR(1)",
                                      "EXEC_RESULT_LONG CHAR(255)",
                                      "EXEC_FLAGS CHAR(10)",
                                      "EXEC_START TIMESTAMP",
                                      "EXEC_END TIMESTAMP",
                                      "EXEC_TIME INTEGER",
                                      "EXEC_REC_COUNT INTEGER",
                                      "EXEC_LOG TEXT",
                                      "TYPE1 CHAR(1)",
                                      "TYPE2 CHAR(10)",
                                      "TYPE3 CHAR(20)",
                                      "IS_TEMP INTEGER",
                                      "SQL_TEXT TEXT",
                                      "IO_FILE CHAR(250)",
                                      "IO_SHEET CHAR(50)",
                                      "IO_RANGE CHAR(20)",
                                      "ID_FW_CONNECTION INTEGER",
                                      "CREATE_PK INTEGER",
                                      "NOT_UTF8 INTEGER",
                                      "SETTINGS1 TEXT"})},
      {"FW_FIELD_MAP",
       WithKey(
           "FW_FIELD_MAP",
           {"ID_FW_STEP INTEGER", "FIELD_NAME1 CHAR(50)", "FIELD_NAME2 CHAR(50)",
            "FIELD_TYPE CHAR(10)", "FIELD_LEN INTEGER", "FIELD_DEC INTEGER", "FIELD_USED INTEGER",
            "FIELD_TYPE_PAS CHAR(25)", "FIELD_CHARSET CHAR(50)", "FIELD_COLLATION CHAR(50)"})},
  };
  // The list is a function static, built at the first call, so callers may hold the reference for
  // as long as they like.
  return t;
}

// Compares names, types and order together. EXPECT lets the loop go on after a mismatch, so one
// run names every table that differs.
void ExpectSystemTables(TFW_Connection& c) {
  for (const auto& [table, columns] : SystemTables())
    EXPECT_EQ(TableColumns(c, table), columns) << table.toStdString();
}

// Checks a bare database, before CreateProject stamps it. Everything is read back through SQL from
// the engine's own system tables, so the test sees what is in the file and not what the program
// meant to write.
TEST_F(DbTest, CreateDatabaseMakesSystemObjects) {
  Use(NewDb());
  EXPECT_TRUE(prog.Prompts.Messages.isEmpty()) << prog.Prompts.Messages.join('\n').toStdString();
  ExpectSystemTables(fw->Connection);
  EXPECT_TRUE(fw->FieldMap.Rows.empty());

  // The row is there from the start with key 1, but without an application name, which Rows gives
  // as "<null>". CreateProject fills that in later; until then the row does not mark the file as a
  // project of this program.
  EXPECT_EQ(
      Rows(fw->Connection,
           QStringLiteral("select ID_FW_SYSTBL, FW_DB_VERSION, PR_NAME, DEF_CHARSET, APP_NAME "
                          "from FW_SYSTBL")),
      (QList<QStringList>{{"1", "11", "New project", "UTF8", "<null>"}}));
  // The flag keeps the engine's own objects out, and the sort makes the comparison independent of
  // the order of creation. An extra generator fails the test just as a missing one does.
  EXPECT_EQ(Column(fw->Connection, QStringLiteral("select rdb$generator_name from rdb$generators "
                                                  "where rdb$system_flag = 0 order by 1")),
            (QStringList{"ID_FW_CONNECTION_GEN", "ID_FW_FIELD_MAP_GEN", "ID_FW_KEYS_GEN",
                         "ID_FW_STEP_GEN", "ID_FW_SYSTBL_GEN", "ID_FW_TABLE_NAME"}));
  // FW_KEYS has a single trigger where the other four tables have two each, so the list holds nine
  // names and not ten.
  EXPECT_EQ(Column(fw->Connection, QStringLiteral("select rdb$trigger_name from rdb$triggers "
                                                  "where rdb$system_flag = 0 order by 1")),
            (QStringList{"TRIG_FW_CONNECTION_1", "TRIG_FW_CONNECTION_2", "TRIG_FW_FIELD_MAP_1",
                         "TRIG_FW_FIELD_MAP_2", "TRIG_FW_KEYS_1", "TRIG_FW_STEP_1",
                         "TRIG_FW_STEP_2", "TRIG_FW_SYSTBL_1", "TRIG_FW_SYSTBL_2"}));
  // PKEY is a domain, so it is looked up in rdb$fields. Type 8 is the engine's code for INTEGER,
  // and a null flag of 1 means NOT NULL.
  EXPECT_EQ(Rows(fw->Connection, QStringLiteral("select f.rdb$field_type, f.rdb$null_flag from "
                                                "rdb$fields f where f.rdb$field_name = 'PKEY'")),
            (QList<QStringList>{{"8", "1"}}));
  // A forced_writes of 0 means the engine does not push each page to the disk as it writes it.
  // PathWithQuoteAndCroatianLetters checks the same setting for a file whose name is harder to
  // pass on.
  EXPECT_EQ(Rows(fw->Connection,
                 QStringLiteral("select mon$page_size, mon$sql_dialect, mon$forced_writes "
                                "from mon$database")),
            (QList<QStringList>{{"8192", "3", "0"}}));
  EXPECT_EQ(Rows(fw->Connection, QStringLiteral("select rdb$character_set_name from rdb$database")),
            (QList<QStringList>{{"UTF8"}}));

  // FIELDS_ALL: every user table with its columns, ordered by table and column.
  const QList<QStringList> all =
      Rows(fw->Connection, QStringLiteral("select TABLE_NAME, COLUMN_NAME from FIELDS_ALL"));
  // The five tables have 4, 20, 7, 29 and 11 columns with their keys, 71 in all. Equal counts also
  // show that FIELDS_ALL lists nothing besides these tables, its own columns included.
  int columns = 0;
  for (const auto& t : SystemTables()) columns += t.second.size();
  EXPECT_EQ(all.size(), columns);
  // value() gives an empty list for an index out of range, so an empty FIELDS_ALL fails the
  // comparison instead of stopping the program.
  EXPECT_EQ(all.value(0), (QStringList{"FW_CONNECTION", "CATALOG"}));
  EXPECT_EQ(all.value(all.size() - 1), (QStringList{"FW_SYSTBL", "PR_NAME"}));
}

// FW_GET_IDENTITY gives the key of the last insert once: the first read returns it and uses it up,
// and the next returns -1. The order of insert, first read and second read is therefore the test
// itself, and an extra read in between would change the result.
TEST_F(DbTest, IdentityOfTheRowJustInsertedThenMinusOne) {
  Use(NewDb());
  const QList<std::pair<QString, QString>> inserts = {
      {"FW_SYSTBL", "insert into FW_SYSTBL (PR_NAME) values ('b')"},
      {"FW_CONNECTION", "insert into FW_CONNECTION (NAME) values ('c')"},
      {"FW_STEP", "insert into FW_STEP (NAME) values ('s')"},
      {"FW_FIELD_MAP", "insert into FW_FIELD_MAP (FIELD_NAME1) values ('f')"},
  };
  for (const auto& [table, sql] : inserts) {
    Exec(sql);
    // The highest key is that of the row just inserted, since keys grow and nothing else writes to
    // this database. It is taken from the table itself, so the value from FW_GET_IDENTITY is
    // checked against an independent source.
    const int key = SelectInteger(*fw, QStringLiteral("select max(ID_%1) from %1").arg(table));
    EXPECT_GT(key, 0);
    EXPECT_EQ(SelectInteger(*fw, QStringLiteral("select LASTVAL from FW_GET_IDENTITY")), key)
        << table.toStdString();
    EXPECT_EQ(SelectInteger(*fw, QStringLiteral("select LASTVAL from FW_GET_IDENTITY")), -1)
        << table.toStdString();
  }
  // Creation made row 1 and the loop inserted one more, so 2 shows that a single insert uses up a
  // single number, although the table has two triggers.
  EXPECT_EQ(SelectInteger(*fw, QStringLiteral("select max(ID_FW_SYSTBL) from FW_SYSTBL")), 2);
}

// Fields left in the shared FieldMap by earlier work must not end up as columns of the next
// database. JUNK and MORE are put there between two creations; had they been carried over, a table
// of B.FDB would differ from SystemTables.
TEST_F(DbTest, SecondDatabaseIgnoresWhatTheFieldMapHeld) {
  NewDb(QStringLiteral("A.FDB"));
  AddMapField(fw->FieldMap, QStringLiteral("JUNK"), QStringLiteral("INTEGER"), 0, 0);
  AddMapField(fw->FieldMap, QStringLiteral("MORE"), QStringLiteral("CHAR"), 3, 0);
  Use(NewDb(QStringLiteral("B.FDB")));
  ExpectSystemTables(fw->Connection);
  EXPECT_TRUE(fw->FieldMap.Rows.empty());
}

// Two different causes, a file that exists and a folder that does not. Each must return false and
// give one message for the user and one line for the log, in the order of the calls, which the
// indexes below rely on.
TEST_F(DbTest, CreateDatabaseFailuresAreShown) {
  const QString path = NewDb();
  // Firebird does not overwrite an existing file.
  EXPECT_FALSE(CreateDatabase(*fw, path));
  EXPECT_FALSE(CreateDatabase(*fw, fw->Info.DbFolder + QStringLiteral("no/such/folder/X.FDB")));
  // Shown in Croatian with the file and the cause; the engine's English in the run log.
  ASSERT_EQ(prog.Prompts.Messages.size(), 2);
  for (const QString& m : prog.Prompts.Messages)
    EXPECT_TRUE(m.startsWith(QStringLiteral("Datoteka baze projekta "))) << m.toStdString();
  EXPECT_TRUE(prog.Prompts.Messages[0].contains(path)) << prog.Prompts.Messages[0].toStdString();
  EXPECT_TRUE(prog.Prompts.Messages[0].contains(QStringLiteral("(datoteka već postoji)")))
      << prog.Prompts.Messages[0].toStdString();
  EXPECT_TRUE(prog.Prompts.Messages[1].contains(QStringLiteral("no/such/folder/X.FDB")))
      << prog.Prompts.Messages[1].toStdString();
  // The number is asserted before the first line is indexed, so a missing log line ends the test
  // here instead of reading past the end of the list.
  ASSERT_EQ(prog.Prompts.LogLines.filter(QStringLiteral("Engine: ")).size(), 2);
  EXPECT_TRUE(prog.Prompts.LogLines.filter(QStringLiteral("Engine: "))[0].contains(
      QStringLiteral("EDatabaseError file creation failed, with message : ")));
}

// The project name is given with two spaces on either side and must come back without them. The
// application name in the row is what OpenProject goes by: OpenForeign changes just that value and
// the file is refused.
TEST_F(DbTest, CreateProjectStampsTheRow) {
  const QString path = fw->Info.DbFolder + QStringLiteral("P.FDB");
  ASSERT_TRUE(CreateProject(*fw, path, QStringLiteral("  Moj projekt  ")));
  Use(path);
  EXPECT_EQ(
      Rows(fw->Connection,
           QStringLiteral("select ID_FW_SYSTBL, FW_DB_VERSION, PR_DB_VERSION, PR_NAME, PR_DATE, "
                          "APP_NAME from FW_SYSTBL")),
      (QList<QStringList>{{"1", "11", "1", "Moj projekt",
                           QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")),
                           "OPZ-STAT-1"}}));
  EXPECT_TRUE(prog.Prompts.Messages.isEmpty());
}

// The columns that came with versions 5 to 11, and the tables they belong to.
const QList<std::pair<QString, QString>> kLaterColumns = {
    {"FW_SYSTBL", "DEF_CHARSET"},
    {"FW_FIELD_MAP", "FIELD_CHARSET"},
    {"FW_FIELD_MAP", "FIELD_COLLATION"},
    {"FW_CONNECTION", "IS_LOCAL"},
    {"FW_STEP", "REC_COUNT"},
    {"FW_CONNECTION", "TBL_PREFIX"},
    {"FW_CONNECTION", "TBL_SUFFIX"},
    {"FW_CONNECTION", "FLD_PREFIX"},
    {"FW_CONNECTION", "FLD_SUFFIX"},
    {"FW_STEP", "SETTINGS1"},
    {"FW_STEP", "IS_TEMP"},
    {"FW_STEP", "EXEC_RESULT"},
    {"FW_STEP", "EXEC_RESULT_LONG"},
    {"FW_STEP", "EXEC_FLAGS"},
    {"FW_STEP", "EXEC_START"},
    {"FW_STEP", "EXEC_END"},
    {"FW_STEP", "EXEC_TIME"},
    {"FW_STEP", "EXEC_REC_COUNT"},
    {"FW_STEP", "EXEC_LOG"},
};

// An old database is made by taking a new one apart: the later columns are dropped and the version
// is set back to 4. OpenProject alone must then bring it up to date, without a message to the
// user.
TEST_F(DbTest, VersionFourDatabaseIsBroughtToEleven) {
  const QString path = fw->Info.DbFolder + kDbName;
  ASSERT_TRUE(CreateProject(*fw, path, QStringLiteral("OPZ")));
  Use(path);
  for (const auto& [table, column] : kLaterColumns)
    Exec(QStringLiteral("ALTER TABLE \"%1\" DROP \"%2\"").arg(table, column));
  Exec(QStringLiteral("UPDATE FW_SYSTBL SET FW_DB_VERSION='4'"));
  // The test's own connection goes first, so that OpenProject starts with nothing open and makes
  // the connection itself.
  fw->Connection.Disconnect();

  QString error;
  ASSERT_TRUE(OpenProject(*fw, kDbName, &error)) << error.toStdString();
  EXPECT_TRUE(prog.Prompts.Messages.isEmpty()) << prog.Prompts.Messages.join('\n').toStdString();
  EXPECT_EQ(SelectText(*fw, QStringLiteral("select FW_DB_VERSION from FW_SYSTBL")),
            QStringLiteral("11"));
  // This column was dropped above together with its value, so the upgrade has to fill it in as
  // well as add it.
  EXPECT_EQ(SelectText(*fw, QStringLiteral("select DEF_CHARSET from FW_SYSTBL")),
            QStringLiteral("UTF8"));
  // Same columns as a new database; the added ones come last, in the order of the groups.
  for (const auto& [table, columns] : SystemTables()) {
    // Sorted, because the upgrade appends columns while a new database has them in their places;
    // REC_COUNT, for example, comes after TABLE_NAME in a new FW_STEP but after SETTINGS1's older
    // neighbours here.
    QStringList have = TableColumns(fw->Connection, table);
    QStringList want = columns;
    have.sort();
    want.sort();
    EXPECT_EQ(have, want) << table.toStdString();
  }
  // A new FW_STEP has 29 columns with its key, and 11 of them are in kLaterColumns. The 18 older
  // ones keep their places at indexes 0 to 17, so the added ones start at 18.
  EXPECT_EQ(TableColumns(fw->Connection, QStringLiteral("FW_STEP")).mid(18),
            (QStringList{"REC_COUNT INTEGER", "SETTINGS1 TEXT", "IS_TEMP INTEGER",
                         "EXEC_RESULT CHAR(1)", "EXEC_RESULT_LONG CHAR(255)", "EXEC_FLAGS CHAR(10)",
                         "EXEC_START TIMESTAMP", "EXEC_END TIMESTAMP", "EXEC_TIME INTEGER",
                         "EXEC_REC_COUNT INTEGER", "EXEC_LOG TEXT"}));
}

// A failed ALTER must not stop the upgrade: the rest still run, the version is still written and
// OpenProject still returns true.
TEST_F(DbTest, UpgradeShowsEachFailureAndStillEndsAtEleven) {
  const QString path = fw->Info.DbFolder + kDbName;
  ASSERT_TRUE(CreateProject(*fw, path, QStringLiteral("OPZ")));
  Use(path);
  // Version 4 written, but the columns are all there: every ALTER of groups 5 to 11 fails.
  Exec(QStringLiteral("UPDATE FW_SYSTBL SET FW_DB_VERSION='4'"));
  fw->Connection.Disconnect();
  QString error;
  ASSERT_TRUE(OpenProject(*fw, kDbName, &error));
  // One message for each of the 19 columns, so every column is added by a statement of its own.
  // Joining two columns in one ALTER would lower the count.
  EXPECT_EQ(prog.Prompts.Messages.size(), kLaterColumns.size());
  for (const QString& m : prog.Prompts.Messages)
    EXPECT_TRUE(m.startsWith(QStringLiteral("EDatabaseError error raised, with message : ")))
        << m.toStdString();
  EXPECT_EQ(SelectText(*fw, QStringLiteral("select FW_DB_VERSION from FW_SYSTBL")),
            QStringLiteral("11"));
}

// Follows one project through its life. While it is open the path, the connection and the lock are
// all set; CloseProject clears all three and removes the lock file, but leaves the database.
TEST_F(DbTest, OpenHoldsLockFileAndCloseRemovesIt) {
  NewProjectDatabase(*fw, kDbName);
  const QString path = fw->Info.DbFolder + kDbName;
  const QString lock = path + QStringLiteral(".$");
  EXPECT_TRUE(prog.Prompts.Messages.isEmpty()) << prog.Prompts.Messages.join('\n').toStdString();
  EXPECT_EQ(fw->Info.ProjectFile, path);
  EXPECT_TRUE(fw->Connection.Connected());
  EXPECT_TRUE(QFile::exists(lock));
  EXPECT_TRUE(fw->Lock.Held());
  // The held lock: another open file of it cannot take it.
  EXPECT_TRUE(ProjectLockHeldByOther(path));

  CloseProject(*fw);
  EXPECT_FALSE(QFile::exists(lock));
  EXPECT_FALSE(fw->Lock.Held());
  EXPECT_TRUE(fw->Info.ProjectFile.isEmpty());
  EXPECT_FALSE(fw->Connection.Connected());
  // The path is cleared as well as the connection closed, so a later connect cannot quietly go to
  // the project that was just closed.
  EXPECT_TRUE(fw->Connection.Database.isEmpty());
  EXPECT_TRUE(QFile::exists(path));

  // Opening again reopens it.
  EXPECT_TRUE(OpenProjectDatabase(*fw, kDbName));
  EXPECT_TRUE(QFile::exists(lock));
  EXPECT_TRUE(prog.Prompts.Messages.isEmpty());
}

// CloseProject may remove only a lock file it holds. The stray file has the very name a project's
// lock would have, but this copy never took it. The second call checks that closing twice changes
// nothing.
TEST_F(DbTest, CloseWithNothingOpenDeletesNothing) {
  const QString stray = fw->Info.DbFolder + kDbName + QStringLiteral(".$");
  QFile f(stray);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  CloseProject(*fw);
  CloseProject(*fw);
  EXPECT_TRUE(QFile::exists(stray));
  EXPECT_TRUE(prog.Prompts.Messages.isEmpty());
}

// The second call comes while the first project is still open and locked by this same copy, which
// must not stop it. MARKER exists only in the first database, so finding it afterwards would mean
// the old file was kept.
TEST_F(DbTest, NewProjectDatabaseTwiceGivesOneFreshDatabase) {
  NewProjectDatabase(*fw, kDbName);
  Exec(QStringLiteral("create table MARKER (A integer)"));
  NewProjectDatabase(*fw, kDbName);
  EXPECT_TRUE(prog.Prompts.Messages.isEmpty()) << prog.Prompts.Messages.join('\n').toStdString();
  ASSERT_TRUE(fw->Connection.Connected());
  // The table was created with an unquoted name, which the engine stores in capitals, hence
  // 'MARKER' in the query.
  EXPECT_TRUE(Column(fw->Connection, QStringLiteral("select rdb$relation_name from rdb$relations "
                                                    "where rdb$relation_name = 'MARKER'"))
                  .isEmpty());
  EXPECT_EQ(
      Rows(fw->Connection, QStringLiteral("select ID_FW_SYSTBL, PR_NAME, PR_DATE from FW_SYSTBL")),
      (QList<QStringList>{
          {"1", "OPZ", QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))}}));
  // Beside them only the ready database both were copied from.
  EXPECT_EQ(
      QDir(fw->Info.DbFolder).entryList(QDir::Files),
      (QStringList{QFileInfo(kavrel::ReadyDatabasePath(*fw, fw->NewDatabaseContents)).fileName(),
                   kDbName, kDbName + QStringLiteral(".$")}));
}

TEST_F(DbTest, NewProjectDatabaseThatCannotReplaceTheFileLeavesProjectClosed) {
  // A folder in the way of the file: it can be neither deleted nor created over.
  ASSERT_TRUE(QDir().mkpath(fw->Info.DbFolder + kDbName + QStringLiteral("/x")));
  // When the file cannot be replaced, the whole call must be undone: no project path, no
  // connection and no lock file. The user gets one message in Croatian and the log one line with
  // the engine's wording.
  NewProjectDatabase(*fw, kDbName);
  ASSERT_EQ(prog.Prompts.Messages.size(), 1);
  EXPECT_TRUE(prog.Prompts.Messages[0].startsWith(QStringLiteral("Datoteka baze projekta ") +
                                                  fw->Info.DbFolder + kDbName))
      << prog.Prompts.Messages[0].toStdString();
  EXPECT_EQ(prog.Prompts.LogLines
                .filter(QStringLiteral("EDatabaseError file creation failed, "
                                       "with message : "))
                .size(),
            1);
  EXPECT_TRUE(fw->Info.ProjectFile.isEmpty());
  EXPECT_FALSE(fw->Connection.Connected());
  EXPECT_FALSE(QFile::exists(fw->Info.DbFolder + kDbName + QStringLiteral(".$")));
}

// Files that are no project of this program: each gives the one text and leaves nothing
// open and no lock file.
enum class Foreign { Missing, NotADatabase, EmptyFile, OtherAppName, NoRow };

// The parameter picks what stands at the project's path; the checks after the switch are the same
// for all five cases.
class OpenForeign : public DbTest, public ::testing::WithParamInterface<Foreign> {};

// Goes through both ways of opening. OpenProject hands its text back through the error argument
// and shows nothing, while OpenProjectDatabase shows the text itself, so the message list must
// still be empty between the two.
TEST_P(OpenForeign, FailsWithTheTextAndNoLock) {
  const QString path = fw->Info.DbFolder + kDbName;
  switch (GetParam()) {
    case Foreign::Missing:
      break;
    // The file is closed when f goes out of scope at the end of the case, so all its bytes are
    // written before OpenProject looks at it.
    case Foreign::NotADatabase: {
      QFile f(path);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(QByteArray(20000, 'x'));
      break;
    }
    case Foreign::EmptyFile: {
      QFile f(path);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      break;
    }
    // A database complete in all else, with only the last character of the application name
    // changed, so nothing but the identity check can refuse it.
    case Foreign::OtherAppName:
      ASSERT_TRUE(CreateProject(*fw, path, QStringLiteral("X")));
      Use(path);
      Exec(QStringLiteral("update FW_SYSTBL set APP_NAME='OPZ-STAT-2'"));
      fw->Connection.Disconnect();
      break;
    // The table is there but has no row, so there is no name to compare. This counts as a foreign
    // file, unlike a missing FW_SYSTBL table, which raises an error in the next test.
    case Foreign::NoRow:
      ASSERT_TRUE(CreateProject(*fw, path, QStringLiteral("X")));
      Use(path);
      Exec(QStringLiteral("delete from FW_SYSTBL"));
      fw->Connection.Disconnect();
      break;
  }
  QString error;
  EXPECT_FALSE(OpenProject(*fw, kDbName, &error));
  EXPECT_EQ(error, kNotProject);
  EXPECT_TRUE(fw->Info.ProjectFile.isEmpty());
  EXPECT_FALSE(fw->Connection.Connected());
  EXPECT_TRUE(fw->Connection.Database.isEmpty());
  EXPECT_FALSE(QFile::exists(path + QStringLiteral(".$")));
  EXPECT_FALSE(fw->Lock.Held());
  EXPECT_TRUE(prog.Prompts.Messages.isEmpty());

  // The window's open shows the same text.
  EXPECT_FALSE(OpenProjectDatabase(*fw, kDbName));
  EXPECT_EQ(prog.Prompts.Messages, QStringList{kNotProject});
}

INSTANTIATE_TEST_SUITE_P(Db, OpenForeign,
                         ::testing::Values(Foreign::Missing, Foreign::NotADatabase,
                                           Foreign::EmptyFile, Foreign::OtherAppName,
                                           Foreign::NoRow));

// Without FW_SYSTBL the identity query itself fails, and that is an engine error, not the answer
// that this is no project. It is shown and thrown as TKavrelError, and the connection and the lock
// must be let go on this path too.
TEST_F(DbTest, FirebirdDatabaseOfAnotherProgramRaises) {
  const QString path = NewDb(kDbName);
  Use(path);
  Exec(QStringLiteral("drop table FW_SYSTBL"));
  fw->Connection.Disconnect();
  QString error;
  EXPECT_THROW(OpenProject(*fw, kDbName, &error), TKavrelError);
  ASSERT_EQ(prog.Prompts.Messages.size(), 1);
  EXPECT_TRUE(prog.Prompts.Messages[0].startsWith(
      QStringLiteral("EDatabaseError error raised, with message : ")));
  EXPECT_FALSE(fw->Connection.Connected());
  EXPECT_TRUE(fw->Info.ProjectFile.isEmpty());
  EXPECT_FALSE(QFile::exists(path + QStringLiteral(".$")));
}

// Uses plain TEST with its own TTempProgram, because localappdata has to be set before Init for
// DbFolder to lie under it. The quote would end an SQL string early if the path were put into
// CREATE DATABASE undoubled, and the letters test the encoding of the name.
TEST(Project, PathWithQuoteAndCroatianLetters) {
  TTempProgram prog;
  const QString appData = prog.Path(QStringLiteral("Čađa's žuti ćup"));
  QDir().mkpath(appData);
  qputenv("localappdata", appData.toUtf8());
  TFW_Framework& fw = prog.Init();
  ASSERT_TRUE(fw.Info.DbFolder.contains(QStringLiteral("Čađa's žuti ćup")));
  NewProjectDatabase(fw, QStringLiteral("Čaša'1.FDB"));
  EXPECT_TRUE(prog.Prompts.Messages.isEmpty()) << prog.Prompts.Messages.join('\n').toStdString();
  EXPECT_EQ(fw.Info.ProjectFile, fw.Info.DbFolder + QStringLiteral("Čaša'1.FDB"));
  EXPECT_TRUE(QFile::exists(fw.Info.ProjectFile + QStringLiteral(".$")));
  // Text with the same letters goes in and comes back whole.
  ASSERT_TRUE(ExecSql(fw, QStringLiteral("update FW_SYSTBL set PR_NAME='Đurđa ''ČŽŠ'''")));
  EXPECT_EQ(SelectText(fw, QStringLiteral("select PR_NAME from FW_SYSTBL")),
            QStringLiteral("Đurđa 'ČŽŠ'"));
  // The client library found the file by this name too when it set the write mode.
  EXPECT_EQ(SelectInteger(fw, QStringLiteral("select mon$forced_writes from mon$database")), 0);
  CloseProject(fw);
  EXPECT_FALSE(QFile::exists(fw.Info.DbFolder + QStringLiteral("Čaša'1.FDB.$")));
}

// First only the connection is dropped, and ReconnectProject brings it back. Then the project is
// closed and its file deleted, so the call has to fail and must not leave a lock behind for a
// database that does not exist.
TEST_F(DbTest, ReconnectProject) {
  NewProjectDatabase(*fw, kDbName);
  fw->Connection.Disconnect();
  EXPECT_TRUE(ReconnectProject(*fw, kDbName));
  EXPECT_TRUE(fw->Connection.Connected());
  EXPECT_TRUE(prog.Prompts.Messages.isEmpty());

  CloseProject(*fw);
  ASSERT_TRUE(QFile::remove(fw->Info.DbFolder + kDbName));
  EXPECT_FALSE(ReconnectProject(*fw, kDbName));
  // One message, the reason; no second one about the connection it then lacks.
  EXPECT_EQ(prog.Prompts.Messages, QStringList{kNotProject});
  EXPECT_FALSE(fw->Lock.Held());
}

// Another running copy, as a process of its own holding the lock through LockFile; killed,
// it leaves its lock file behind as a crashed copy would.
class OtherCopy {
 public:
  // Returns once the child has written a line or a wait of 30 seconds has run out. In the second
  // case said_ stays empty and Locked() is false, so a test has to assert Locked() before it
  // relies on the lock.
  explicit OtherCopy(const QString& lockPath) {
    p_.start(TestChildProgram(), TestChildArgs({QStringLiteral("hold-lock"), lockPath}));
    if (p_.waitForStarted(30000) && p_.waitForReadyRead(30000)) said_ = p_.readLine();
  }
  // Closes the child's input and waits for it to end, so that code after the object's scope can
  // expect the lock to be free.
  ~OtherCopy() {
    p_.closeWriteChannel();
    p_.waitForFinished(30000);
  }
  bool Locked() const { return said_ == "locked\n"; }
  // The child gets no chance to clean up, so its lock file stays. The wait matters: the system
  // drops a process's locks when it ends, and a check made before that could still see the lock as
  // held. The destructor runs later all the same, and its wait returns at once for a finished
  // process.
  void Kill() {
    p_.kill();
    p_.waitForFinished(30000);
  }

 private:
  QProcess p_;
  QByteArray said_;
};

// A project database made and closed again (its lock file gone): its path.
QString ClosedProjectDatabase(TFW_Framework& fw) {
  // NewProjectDatabase leaves the project open and locked; closing it frees the path, so that an
  // OtherCopy can take the lock next.
  NewProjectDatabase(fw, kDbName);
  CloseProject(fw);
  return fw.Info.DbFolder + kDbName;
}

// Sets the file's time back without touching its content, since ReadWrite does not truncate. The
// time can only be set on an open file. A failed ASSERT leaves just this helper, and the calling
// test goes on.
void AgeFile(const QString& path, int seconds) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite)) << path.toStdString();
  ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-seconds),
                            QFileDevice::FileModificationTime));
}

// While another process holds the lock, each call that could replace, open or unlock the database
// is tried in turn, and the lock file and the data must outlast them all.
TEST_F(DbTest, DatabaseOfAnotherRunningCopyIsNotDeleted) {
  const QString path = ClosedProjectDatabase(*fw);
  const QString lock = path + QStringLiteral(".$");
  {
    OtherCopy other(lock);
    ASSERT_TRUE(other.Locked());
    EXPECT_TRUE(ProjectLockHeldByOther(path));
    // The engine itself lets this process in, since the lock is only a file beside the database.
    // Keeping other copies out is therefore up to the program's own calls, which the test goes
    // through next.
    Use(path);
    Exec(QStringLiteral("create table MARKER (A integer)"));
    fw->Connection.Disconnect();

    const kavrel::StepResult made = NewProjectDatabase(*fw, kDbName);
    EXPECT_TRUE(made.IsFailed());
    ASSERT_EQ(prog.Prompts.Messages.size(), 1);
    EXPECT_EQ(made.Message, prog.Prompts.Messages[0]);
    EXPECT_TRUE(prog.Prompts.Messages[0].contains(path));
    EXPECT_TRUE(fw->Info.ProjectFile.isEmpty());
    // Its marker and its data stay.
    UnlockProjectFile(*fw, path);
    // UnlockProjectFile was given the right path, but the lock belongs to the child, so the file
    // must stay.
    EXPECT_TRUE(QFile::exists(lock));
    Use(path);
    EXPECT_EQ(Column(fw->Connection, QStringLiteral("select count(*) from MARKER")),
              QStringList{"0"});
    fw->Connection.Disconnect();

    // Opening is refused too: its report is not this run's to read.
    QString error;
    EXPECT_FALSE(OpenProject(*fw, kDbName, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("drugom pokretanju"))) << error.toStdString();
    EXPECT_FALSE(fw->Lock.Held());
    EXPECT_FALSE(fw->Connection.Connected());
    EXPECT_TRUE(fw->Info.ProjectFile.isEmpty());
    // Nor does a start delete it.
    EXPECT_TRUE(ClaimProjectDatabase(*fw, kDbName).IsFailed());
    EXPECT_TRUE(QFile::exists(path));
    CloseProject(*fw);
    EXPECT_TRUE(QFile::exists(lock));
  }
  // The child has ended with the block above, so the same question now gets the opposite answer.
  EXPECT_FALSE(ProjectLockHeldByOther(path));
}

// Whether a lock counts is decided by its holder and not by the age of the file. The same file, an
// hour old, blocks everything while the child runs and nothing once the child is killed.
TEST_F(DbTest, LockOfARunningCopyHoldsHoweverOldAndAKilledCopysDoesNot) {
  const QString path = ClosedProjectDatabase(*fw);
  const QString lock = path + QStringLiteral(".$");
  OtherCopy other(lock);
  ASSERT_TRUE(other.Locked());
  // An hour old: a leftover by its age, but its holder runs.
  AgeFile(lock, 3600);
  EXPECT_TRUE(ProjectLockHeldByOther(path));
  QString error;
  EXPECT_FALSE(OpenProject(*fw, kDbName, &error));
  EXPECT_TRUE(error.contains(QStringLiteral("drugom pokretanju"))) << error.toStdString();
  const kavrel::StepResult refused = NewProjectDatabase(*fw, kDbName);
  EXPECT_TRUE(refused.IsFailed());
  EXPECT_TRUE(refused.Message.contains(path)) << refused.Message.toStdString();
  EXPECT_TRUE(QFile::exists(lock));

  other.Kill();
  ASSERT_TRUE(QFile::exists(lock)) << "a killed copy cleans nothing up";
  EXPECT_FALSE(ProjectLockHeldByOther(path));
  // The refused NewProjectDatabase above showed a message; the list is emptied so that the check
  // below sees only what the second attempt adds.
  prog.Prompts.Messages.clear();
  EXPECT_TRUE(NewProjectDatabase(*fw, kDbName).IsDone());
  EXPECT_TRUE(prog.Prompts.Messages.isEmpty()) << prog.Prompts.Messages.join('\n').toStdString();
  EXPECT_TRUE(fw->Lock.Held());
  EXPECT_EQ(fw->Info.ProjectFile, path);
}

// A lock file nobody holds (an older version's, or one whose content was never written)
// does not block once it is old enough not to be one being made this moment.
TEST(LockFile, LeftoverFileNobodyHoldsIsTaken) {
  QTemporaryDir dir;
  const QString lock = dir.filePath(QStringLiteral("VAV_IVEV_1.FDB.$"));
  // Three contents that name no holder: nothing at all, text that is no number, and a zero.
  for (const QByteArray& content : {QByteArray(), QByteArray("neki tekst\n"), QByteArray("0\n")}) {
    WriteBytes(lock, content);
    AgeFile(lock, 3600);
    EXPECT_FALSE(kavrel::LockFile::HeldByOther(lock));
    // Written and aged again, so that Acquire meets the same file whatever HeldByOther did to it.
    WriteBytes(lock, content);
    AgeFile(lock, 3600);
    kavrel::LockFile taken;
    EXPECT_EQ(taken.Acquire(lock), kavrel::LockFile::Outcome::Locked) << content.toStdString();
    EXPECT_TRUE(taken.Held());
    taken.Release();
    EXPECT_FALSE(QFile::exists(lock));
  }
}

// Two holders in one process are two holders: the second is refused until the first lets go.
TEST(LockFile, SecondHolderIsRefusedUntilTheFirstLetsGo) {
  // Declared before the holders, so it is destroyed after them and the folder is still there when
  // they let go.
  QTemporaryDir dir;
  const QString lock = dir.filePath(QStringLiteral("baza.FDB.$"));
  kavrel::LockFile first, second;
  ASSERT_EQ(first.Acquire(lock), kavrel::LockFile::Outcome::Locked);
  EXPECT_EQ(first.Acquire(lock), kavrel::LockFile::Outcome::Locked);  // held already
  EXPECT_EQ(first.Path(), lock);
  // Opens and closes the held file from the same process. A POSIX record lock would be lost at
  // that close, so the refusal below also shows that the lock is of a kind that survives it.
  AgeFile(lock, 3600);
  QString why;
  EXPECT_EQ(second.Acquire(lock, &why), kavrel::LockFile::Outcome::HeldByOther);
  EXPECT_EQ(why, QStringLiteral("Datoteka zaključavanja %1 drži drugo pokretanje programa.")
                     .arg(QDir::toNativeSeparators(lock)));
  EXPECT_FALSE(second.Held());
  EXPECT_TRUE(second.Path().isEmpty());
  first.Release();
  EXPECT_FALSE(first.Held());
  EXPECT_FALSE(QFile::exists(lock));
  EXPECT_EQ(second.Acquire(lock), kavrel::LockFile::Outcome::Locked);
  // Taking another path lets the first go, its file removed.
  const QString other = dir.filePath(QStringLiteral("druga.FDB.$"));
  EXPECT_EQ(second.Acquire(other), kavrel::LockFile::Outcome::Locked);
  EXPECT_FALSE(QFile::exists(lock));
  EXPECT_TRUE(QFile::exists(other));
}

// The folder "nema" does not exist, and Acquire does not make it. Unusable keeps this apart from
// HeldByOther: nobody holds the lock, but it cannot be taken either. Only the start of the text is
// compared, as the cause follows the colon.
TEST(LockFile, FolderThatCannotTakeTheFileIsUnusable) {
  QTemporaryDir dir;
  const QString lock = dir.filePath(QStringLiteral("nema/baza.FDB.$"));
  kavrel::LockFile l;
  QString why;
  EXPECT_EQ(l.Acquire(lock, &why), kavrel::LockFile::Outcome::Unusable);
  EXPECT_TRUE(why.startsWith(QStringLiteral("Datoteka zaključavanja %1 ne može se napraviti: ")
                                 .arg(QDir::toNativeSeparators(lock))))
      << why.toStdString();
  EXPECT_FALSE(l.Held());
}

// Whatever stands in the lock file's place and is no file is refused at once: a pipe is not
// waited on, a folder or a link not worked around; the database stays as it is.
enum class InTheWay { Pipe, Folder, Link };

class LockInTheWay : public DbTest, public ::testing::WithParamInterface<InTheWay> {};

// The calls that only report, OpenProject and ClaimProjectDatabase, come first and must show
// nothing; NewProjectDatabase and OpenProjectDatabase then add one message each. The database must
// still exist after all of them.
TEST_P(LockInTheWay, IsRefusedAtOnceWithTheReason) {
  alarm(60);  // a hang is the fault: end the test instead of waiting for it
  const QString path = fw->Info.DbFolder + kDbName;
  const QString lock = path + QStringLiteral(".$");
  ASSERT_TRUE(CreateProject(*fw, path, QStringLiteral("OPZ")));
  const QByteArray name = QFile::encodeName(lock);
  switch (GetParam()) {
    case InTheWay::Pipe:
      // Opening a pipe normally waits until someone opens its other end, and here nobody does.
      // Code that opened it like a file would hang, which is what the alarm is for.
      ASSERT_EQ(mkfifo(name.constData(), 0644), 0);
      break;
    case InTheWay::Folder:
      ASSERT_TRUE(QDir().mkpath(lock));
      break;
    // The link leads to an ordinary file that could be locked, so the refusal has to come from
    // looking at the link itself and not at its target.
    case InTheWay::Link: {
      const QString target = prog.Path(QStringLiteral("target"));
      QFile f(target);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      ASSERT_EQ(symlink(QFile::encodeName(target).constData(), name.constData()), 0);
      break;
    }
  }
  auto expectReason = [&lock](const QString& text) {
    EXPECT_TRUE(text.contains(QStringLiteral("nije obična datoteka")) && text.contains(lock))
        << text.toStdString();
  };
  // Nobody holds a lock here, so the answer is no. The refusals below come from trying to take the
  // lock, not from this check.
  EXPECT_FALSE(ProjectLockHeldByOther(path));

  QString error;
  EXPECT_FALSE(OpenProject(*fw, kDbName, &error));
  expectReason(error);
  const kavrel::StepResult claimed = ClaimProjectDatabase(*fw, kDbName);
  EXPECT_TRUE(claimed.IsFailed());
  expectReason(claimed.Message);
  EXPECT_TRUE(QFile::exists(path));
  EXPECT_TRUE(prog.Prompts.Messages.isEmpty()) << prog.Prompts.Messages.join('\n').toStdString();

  const kavrel::StepResult made = NewProjectDatabase(*fw, kDbName);
  EXPECT_TRUE(made.IsFailed());
  expectReason(made.Message);
  EXPECT_EQ(prog.Prompts.Messages, QStringList{made.Message});
  EXPECT_FALSE(OpenProjectDatabase(*fw, kDbName));
  EXPECT_EQ(prog.Prompts.Messages.size(), 2);
  EXPECT_FALSE(fw->Lock.Held());
  EXPECT_TRUE(fw->Info.ProjectFile.isEmpty());
  EXPECT_FALSE(fw->Connection.Connected());
  EXPECT_TRUE(QFile::exists(path));
  // exists() follows a link to its target, so isSymLink() is asked first to see the link itself;
  // the pipe and the folder are found by exists().
  EXPECT_TRUE(QFileInfo(lock).isSymLink() || QFileInfo(lock).exists());
  // Cancels the alarm, which would otherwise go off during a later test and end the whole program.
  alarm(0);
}

INSTANTIATE_TEST_SUITE_P(Db, LockInTheWay,
                         ::testing::Values(InTheWay::Pipe, InTheWay::Folder, InTheWay::Link));

// The password travels into CREATE DATABASE and the connections, never into a message
// or the log.
TEST(Project, PasswordNeverShownOrLogged) {
  // Static, because a message handler is a plain function pointer and the lambda can therefore
  // capture nothing. It keeps its content between runs in one process, hence the clear.
  static QStringList logged;
  logged.clear();
  const QtMessageHandler old = qInstallMessageHandler(
      [](QtMsgType, const QMessageLogContext&, const QString& m) { logged << m; });
  // The quote would break an SQL string if it were not doubled. The checks look only for the part
  // after it, which stays the same in both the plain and the doubled form.
  const QString password = QStringLiteral("Tajna'Lozinka#42");
  {
    // The program lives in a block of its own, so whatever it logs while closing down still
    // reaches the handler, which is put back only afterwards.
    TTempProgram prog;
    prog.SetSetting(QStringLiteral("password"), password);
    TFW_Framework& fw = prog.Init();
    ASSERT_EQ(fw.Info.Password, password);
    const QString path = fw.Info.DbFolder + kDbName;
    NewProjectDatabase(fw, kDbName);  // works: the quote is doubled
    EXPECT_EQ(fw.Info.ProjectFile, path);
    // From here on each call is meant to fail in its own way: a missing table, an existing file, a
    // missing folder, an unknown character set for the database, one for the client, and a missing
    // project. Messages are what is wanted, since each is a place where the password could slip
    // out.
    ExecSql(fw, QStringLiteral("select * from NO_SUCH_TABLE"));
    CreateDatabase(fw, path);  // exists
    CreateDatabase(fw, fw.Info.DbFolder + QStringLiteral("none/X.FDB"));
    fw.Info.DefaultCharacterSet = QStringLiteral("NOPE");
    CreateDatabase(fw, fw.Info.DbFolder + QStringLiteral("Y.FDB"));
    fw.Connection.ClientCodePage = QStringLiteral("NOPE");
    OpenProjectDatabase(fw, kDbName);
    ReconnectProject(fw, QStringLiteral("MISSING.FDB"));
    // Without enough messages the search below would pass with little or nothing to look through.
    EXPECT_GE(prog.Prompts.Messages.size(), 5)
        << prog.Prompts.Messages.join(QChar(0x0a)).toStdString();
    for (const QString& m : prog.Prompts.Messages + prog.Prompts.LogLines)
      EXPECT_FALSE(m.contains(QStringLiteral("Lozinka"))) << m.toStdString();
  }
  qInstallMessageHandler(old);
  for (const QString& m : logged)
    EXPECT_FALSE(m.contains(QStringLiteral("Lozinka"))) << m.toStdString();
}

}  // namespace
