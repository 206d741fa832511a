// The connection, the query and the SQL helpers over a real database file.
#include <QSqlDatabase>

#include "dbtest.h"

namespace {

// Leads the failure texts that ExecSql, OpenSql, ExecSqlOn and a failed fetch give in these tests.
// TFW_Query::Open gives the bare text without it, so the last test builds the expected ExecSqlOn
// text as this prefix plus the text from Open.
const QString kErrorPrefix = QStringLiteral("EDatabaseError error raised, with message : ");

// Both statements contain a colon followed by a name. If either were parsed for named parameters,
// the quoted text or the :V target could be taken for a placeholder with no value bound to it.
TEST_F(DbTest, ExecSqlOnKeepsColonsAsWritten) {
  Use(NewDb());
  QString error;
  ASSERT_TRUE(ExecSqlOn(fw->Connection,
                        QStringLiteral("insert into FW_KEYS (CONN, LASTVAL, TNAME) values (7, 8, "
                                       "':LASTVAL')"),
                        &error))
      << error.toStdString();
  EXPECT_EQ(Column(fw->Connection, QStringLiteral("select TNAME from FW_KEYS where CONN = 7")),
            QStringList{":LASTVAL"});
  // A procedure body with :NAME targets is handed over as written too.
  ASSERT_TRUE(ExecSqlOn(fw->Connection,
                        QStringLiteral("create procedure P returns (V integer) as begin select "
                                       "max(LASTVAL) from FW_KEYS into :V; suspend; end"),
                        &error))
      << error.toStdString();
  // 8 is the LASTVAL of the row inserted above, so the stored body really read the table and
  // filled V.
  EXPECT_EQ(SelectInteger(*fw, QStringLiteral("select V from P")), 8);
}

// The last argument of ExecSql chooses where a failure goes: with true it is only in the error
// text, with false or left out it is also shown as a prompt.
TEST_F(DbTest, ExecSqlFailureTextAndQuietness) {
  Use(NewDb());
  QString error;
  EXPECT_FALSE(ExecSql(*fw, QStringLiteral("delete from NO_SUCH_TABLE"), &error, true));
  EXPECT_TRUE(error.startsWith(kErrorPrefix)) << error.toStdString();
  EXPECT_TRUE(error.contains(QStringLiteral("NO_SUCH_TABLE"))) << error.toStdString();
  EXPECT_TRUE(prog.Prompts.Messages.isEmpty());

  QString shown;
  EXPECT_FALSE(ExecSql(*fw, QStringLiteral("delete from NO_SUCH_TABLE"), &shown, false));
  // Comparing the whole list also proves that the quiet call before added nothing to it.
  EXPECT_EQ(prog.Prompts.Messages, QStringList{shown});
  EXPECT_EQ(shown, error);

  // Quietness is left at its default here, and a success must show nothing: the one message is
  // still that of the failed delete.
  EXPECT_TRUE(ExecSql(*fw, QStringLiteral("delete from FW_KEYS"), &error));
  EXPECT_EQ(prog.Prompts.Messages.size(), 1);
}

// Firebird carries out DDL when the driver commits on its own after the statement; a
// failure there is the statement's failure.
TEST_F(DbTest, FailureAtTheAutomaticCommitIsAFailure) {
  Use(NewDb());
  QString error;
  // Three columns of 32,000 one-byte characters make a row of about 96,000 bytes, over Firebird's
  // limit of 64 KB. The columns are legal one by one, only the table as a whole is not.
  EXPECT_FALSE(ExecSql(*fw,
                       QStringLiteral("create table WIDE (A varchar(32000) character set none, "
                                      "B varchar(32000) character set none, "
                                      "C varchar(32000) character set none)"),
                       &error));
  EXPECT_TRUE(error.startsWith(kErrorPrefix)) << error.toStdString();
  ASSERT_EQ(prog.Prompts.Messages.size(), 1);
  // The failed statement must leave no trace in the system tables either. The select also shows
  // that the connection is still usable after the failed commit.
  EXPECT_EQ(SelectInteger(*fw, QStringLiteral("select count(*) from rdb$relations "
                                              "where rdb$relation_name = 'WIDE'")),
            0);
}

TEST_F(DbTest, OpenSqlShowsFailure) {
  Use(NewDb());
  TFW_Query q(fw->Connection);
  EXPECT_FALSE(OpenSql(*fw, q, QStringLiteral("select * from NO_SUCH_TABLE")));
  EXPECT_FALSE(q.Active());
  ASSERT_EQ(prog.Prompts.Messages.size(), 1);
  EXPECT_TRUE(prog.Prompts.Messages[0].startsWith(kErrorPrefix));
  // The same query object opens the next statement.
  ASSERT_TRUE(OpenSql(*fw, q, QStringLiteral("select PR_NAME from FW_SYSTBL")));
  // A new database holds exactly one row in FW_SYSTBL, so a single Next reaches the end.
  EXPECT_FALSE(q.Eof());
  EXPECT_EQ(q.Text(QStringLiteral("PR_NAME")), QStringLiteral("New project"));
  q.Next();
  EXPECT_TRUE(q.Eof());
}

// A row that cannot be fetched in the middle of a result ends the loop with the database's
// error, never as if the result had fewer rows.
TEST_F(DbTest, FailedFetchIsAnErrorNotTheEnd) {
  Use(NewDb());
  ASSERT_TRUE(ExecSql(*fw, QStringLiteral("create table T (ID integer, S varchar(5))")));
  // Row 3 gets the text abc and the others their own number, so the cast in the select below works
  // for 1 and 2 and fails at 3.
  for (int id = 1; id <= 5; ++id)
    ASSERT_TRUE(ExecSql(*fw, QStringLiteral("insert into T values (%1, '%2')")
                                 .arg(id)
                                 .arg(id == 3 ? QStringLiteral("abc") : QString::number(id))));
  TFW_Query q(fw->Connection);
  // Opening must succeed: the bad cast is met only when its row is fetched, which puts the failure
  // inside the loop.
  ASSERT_TRUE(OpenSql(*fw, q, QStringLiteral("select ID, cast(S as integer) from T order by ID")));
  QStringList seen;
  try {
    for (; !q.Eof(); q.Next()) seen << q.Value(0).toString();
    // Reached only when the loop ends normally, that is, when the failed fetch was taken for the
    // end of the result.
    ADD_FAILURE() << "the loop ended without an error after " << seen.join(',').toStdString();
  } catch (const TKavrelError& e) {
    EXPECT_TRUE(e.Message().startsWith(kErrorPrefix)) << e.Message().toStdString();
  }
  EXPECT_EQ(seen, (QStringList{"1", "2"}));
  // The failure closes the query and is thrown to the caller; it is not shown as a prompt as well.
  EXPECT_FALSE(q.Active());
  EXPECT_TRUE(prog.Prompts.Messages.isEmpty());
}

// One select put through both SelectText and SelectInteger. The two kinds of failure stay apart: a
// database error shows a message and yields an empty text or 0, while a value that is no integer
// throws and shows nothing.
struct SelectCase {
  const char* Label;
  const char* Sql;
  const char* Text;  // SelectText
  int Integer;       // SelectInteger
  bool Throws;       // SelectInteger raises the conversion error
  int Messages;      // shown by each of the two
};

// No row and NULL both give an empty text and 0. Decimal 2.75 becomes 2, cut off and not rounded
// to 3. TooLarge throws because 99999999999 is above 2147483647, the largest 32-bit int.
const SelectCase kSelectCases[] = {
    {"Number", "select 42 from rdb$database", "42", 42, false, 0},
    {"NoRows", "select 42 from rdb$database where 1 = 0", "", 0, false, 0},
    {"PaddedText", "select cast(' 17 ' as char(10)) from rdb$database", "17", 17, false, 0},
    {"Negative", "select '-3' from rdb$database", "-3", -3, false, 0},
    {"Null", "select cast(null as integer) from rdb$database", "", 0, false, 0},
    {"Decimal", "select cast(2.75 as numeric(15,2)) from rdb$database", "2.75", 2, false, 0},
    {"NotANumber", "select 'abc' from rdb$database", "abc", 0, true, 0},
    {"TooLarge", "select '99999999999' from rdb$database", "99999999999", 0, true, 0},
    {"Fails", "select x from NO_SUCH_TABLE", "", 0, false, 1},
    {"FirstColumnFirstRow", "select rdb$relation_name, 1 from rdb$relations order by 1",
     "FW_CONNECTION", 0, true, 0},
    // The statement is accepted; fetching its row fails.
    {"FetchFails", "select cast('abc' as integer) from rdb$database", "", 0, false, 1},
    {"FetchDividesByZero",
     "select 1 / (select count(*) from rdb$database where 1 = 0) "
     "from rdb$database",
     "", 0, false, 1},
};

// DbTest already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class Select : public DbTest, public ::testing::WithParamInterface<SelectCase> {};

TEST_P(Select, TextAndInteger) {
  const SelectCase& c = GetParam();
  Use(NewDb());
  const QString sql = QString::fromLatin1(c.Sql);
  EXPECT_EQ(SelectText(*fw, sql), QString::fromLatin1(c.Text));
  EXPECT_EQ(prog.Prompts.Messages.size(), c.Messages);
  if (c.Throws) {
    EXPECT_THROW(SelectInteger(*fw, sql), TKavrelError);
  } else {
    EXPECT_EQ(SelectInteger(*fw, sql), c.Integer);
  }
  // Messages add up over both calls: a failing select has shown one after SelectText and two after
  // SelectInteger. For the cases that throw, the count must still be 0.
  EXPECT_EQ(prog.Prompts.Messages.size(), 2 * c.Messages);
}

INSTANTIATE_TEST_SUITE_P(Db, Select, ::testing::ValuesIn(kSelectCases),
                         [](const auto& info) { return std::string(info.param.Label); });

// Only fields with decimals get a format, in column order: scale 4 gives 0.0000, and CURRENCY
// gives 0.00 although it is mapped with 0, 0. DECIMAL with scale 0 and the double F get none.
TEST_F(DbTest, NumericDisplayFormats) {
  Use(NewDb());
  TFW_FieldMap map;
  AddMapField(map, QStringLiteral("D4"), QStringLiteral("DECIMAL"), 15, 4);
  AddMapField(map, QStringLiteral("CUR"), QStringLiteral("CURRENCY"), 0, 0);
  AddMapField(map, QStringLiteral("D0"), QStringLiteral("DECIMAL"), 10, 0);
  AddMapField(map, QStringLiteral("I"), QStringLiteral("INTEGER"), 0, 0);
  AddMapField(map, QStringLiteral("C"), QStringLiteral("CHAR"), 10, 0);
  AddMapField(map, QStringLiteral("T"), QStringLiteral("TEXT"), 0, 0);
  AddMapField(map, QStringLiteral("DT"), QStringLiteral("DATE"), 0, 0);
  QString error;
  ASSERT_TRUE(CreateTableFromMap(fw->Connection, map, QStringLiteral("N"), false, false, false,
                                 false, &error));
  TFW_Query q(fw->Connection);
  // The table has no rows, which is enough, since the formats are worked out from the record's
  // field descriptions.
  ASSERT_TRUE(
      OpenSql(*fw, q, QStringLiteral("select N.*, cast(1 as double precision) as F from N")));
  const auto formats = SetNumericDisplayFormats(q.Record());
  EXPECT_EQ(formats, (std::vector<std::pair<QString, QString>>{{"D4", "0.0000"}, {"CUR", "0.00"}}));
}

// Trailing blanks of NAME are dropped, but the leading blank of TYPE2 and the last line break of
// the blob stay. SelectText differs: its PaddedText case loses the blanks on both sides.
TEST_F(DbTest, QueryValuesTrimmedAndBlobsAsText) {
  Use(NewDb());
  Exec(
      QStringLiteral("insert into FW_STEP (NAME, SQL_TEXT, TYPE2) values ('Čvor  ', "
                     "'red 1\nred 2\n', ' lijevo')"));
  TFW_Query q(fw->Connection);
  ASSERT_TRUE(q.Open(QStringLiteral("select NAME, SQL_TEXT, TYPE2, IDX from FW_STEP")));
  ASSERT_FALSE(q.Eof());
  EXPECT_EQ(q.Value(QStringLiteral("NAME")), QVariant(QStringLiteral("Čvor")));
  EXPECT_EQ(q.Text(QStringLiteral("SQL_TEXT")), QStringLiteral("red 1\nred 2\n"));
  EXPECT_EQ(q.Text(QStringLiteral("TYPE2")), QStringLiteral(" lijevo"));
  // IDX is not in the insert, so it is NULL.
  EXPECT_TRUE(q.IsNull(QStringLiteral("IDX")));
  EXPECT_FALSE(q.IsNull(QStringLiteral("NAME")));
}

TEST_F(DbTest, PreparedInsertsInATransaction) {
  const QString path = NewDb();
  Use(path);
  // The transaction runs on a connection of its own, so that the shared one can look at the table
  // from outside and see only what is committed.
  TFW_Connection second;
  second.CopySettingsFrom(fw->Connection);
  second.Database = path;
  const QString insert =
      QStringLiteral("insert into FW_KEYS (CONN, LASTVAL, TNAME) values (:F0, :F1, :F2)");
  QString error;
  ASSERT_TRUE(second.Connect(&error)) << error.toStdString();
  ASSERT_TRUE(second.StartTransaction(&error)) << error.toStdString();
  TFW_Query q(second);
  ASSERT_TRUE(q.Prepare(insert, &error)) << error.toStdString();
  for (int i = 0; i < 3; ++i) {
    // A name binds with or without its colon, and BindAt counts from 0, so position 2 is :F2. One
    // Prepare serves all three runs.
    q.Bind(QStringLiteral("F0"), 100 + i);
    q.Bind(QStringLiteral(":F1"), i);
    q.BindAt(2, QStringLiteral("R%1").arg(i));
    ASSERT_TRUE(q.Exec(&error)) << error.toStdString();
  }
  ASSERT_TRUE(second.Rollback());
  EXPECT_EQ(SelectInteger(*fw, QStringLiteral("select count(*) from FW_KEYS where CONN >= 100")),
            0);

  ASSERT_TRUE(second.StartTransaction(&error));
  // The same query object is prepared anew in each new transaction.
  ASSERT_TRUE(q.Prepare(insert, &error)) << error.toStdString();
  q.Bind(QStringLiteral("F0"), 200);
  q.Bind(QStringLiteral("F1"), 1);
  // An empty QVariant is stored as NULL, which Column later reads back as <null>.
  q.Bind(QStringLiteral("F2"), QVariant());
  ASSERT_TRUE(q.Exec(&error)) << error.toStdString();
  // Committed work of the second connection is what the shared one sees.
  EXPECT_EQ(SelectInteger(*fw, QStringLiteral("select count(*) from FW_KEYS where CONN = 200")), 0);
  ASSERT_TRUE(second.Commit(&error)) << error.toStdString();
  EXPECT_EQ(SelectInteger(*fw, QStringLiteral("select count(*) from FW_KEYS where CONN = 200")), 1);
  EXPECT_EQ(Column(fw->Connection, QStringLiteral("select TNAME from FW_KEYS where CONN = 200")),
            QStringList{"<null>"});
  // A bad value fails the statement with the driver's own text.
  ASSERT_TRUE(second.StartTransaction(&error));
  ASSERT_TRUE(q.Prepare(insert, &error));
  q.Bind(QStringLiteral("F0"), 300);
  q.Bind(QStringLiteral("F2"), QString(30, QChar('x')));  // TNAME is CHAR(20)
  EXPECT_FALSE(q.Exec(&error));
  EXPECT_FALSE(error.isEmpty());
  // The failed insert leaves the transaction open, so it is ended here before the connection goes
  // out of scope.
  second.Rollback();
}

TEST(Connection, FailuresAreMessagesAndNamesAreReleased) {
  TTempProgram prog;
  TFW_Framework& fw = prog.Init();
  // Connection names are registered for the whole process, so the list is compared with its state
  // before the block, not with an empty list.
  const QStringList before = QSqlDatabase::connectionNames();
  {
    TFW_Connection c;
    c.CopySettingsFrom(fw.Connection);
    QString error;
    EXPECT_FALSE(c.Connect(&error));
    EXPECT_FALSE(error.isEmpty());  // no database

    // A missing file must make Connect fail with the file's name in the text; it is not created on
    // the way.
    c.Database = fw.Info.DbFolder + QStringLiteral("NOTHERE.FDB");
    EXPECT_FALSE(c.Connect(&error));
    EXPECT_TRUE(error.contains(QStringLiteral("NOTHERE.FDB"))) << error.toStdString();
    EXPECT_FALSE(c.Connected());

    c.Protocol = QStringLiteral("QNOSUCH");
    EXPECT_FALSE(c.Connect(&error));
    EXPECT_TRUE(error.contains(QStringLiteral("QNOSUCH"))) << error.toStdString();

    // A query on it reports the connect failure instead of running.
    TFW_Query q(c);
    EXPECT_FALSE(q.Open(QStringLiteral("select 1 from rdb$database"), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("QNOSUCH")));
    QString sqlError;
    EXPECT_FALSE(ExecSqlOn(c, QStringLiteral("select 1 from rdb$database"), &sqlError));
    // The same connect failure in its two forms: Open returned it bare, ExecSqlOn puts the prefix
    // before it.
    EXPECT_EQ(sqlError, kErrorPrefix + error);
  }
  // The query and then the connection were destroyed at the end of the block, in reverse order of
  // declaration. Even after three failed connects no name may stay registered.
  EXPECT_EQ(QSqlDatabase::connectionNames(), before);
  EXPECT_TRUE(prog.Prompts.Messages.isEmpty());
}

}  // namespace
