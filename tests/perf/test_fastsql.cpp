// Statements straight on the Firebird client must store and read exactly what the same
// statements through the Qt driver do; the index pause must leave every index working.
#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QVariant>
#include <cmath>
#include <limits>

#include "calc/calc.h"
#include "db/fw_db.h"
#include "db/fw_fastsql.h"
#include "model/core.h"
#include "model/dbwrite.h"
#include "testsupport.h"

namespace {

std::string S(const QString& s) { return s.toStdString(); }

// One column list serves the tables VQ, VF and R, so a `select *` lines up column by column
// between them. The positional insert into R depends on this order; a column added or moved here
// must be matched there. N is the row key and sort column.
const char* const kColumns =
    "(N integer, I integer, S smallint, B bigint, M numeric(18,2), E numeric(12,3), "
    "L numeric(9,2), F double precision, D date, T timestamp, C char(10), V varchar(10))";

// GoogleTest builds a new fixture for each test, so each starts with its own program and an empty
// FAST.FDB. Exec and Select go through the framework's connection, which makes the Qt driver the
// independent witness for what the fast classes under test have done.
class FastSqlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fw_ = &tp_.Init();
    NewProjectDatabase(*fw_, QStringLiteral("FAST.FDB"));
    // A fatal failure here keeps GoogleTest from running the test body, so the bodies use fw_
    // without checking the connection again.
    ASSERT_TRUE(fw_->Connection.Connected()) << S(tp_.Prompts.Messages.join('\n'));
  }

  void Exec(const QString& sql) {
    QString e;
    // ASSERT returns from this helper alone: a failed statement marks the test as failed, but the
    // calling test goes on with its next line.
    ASSERT_TRUE(ExecSqlOn(fw_->Connection, sql, &e)) << S(e);
  }

  // Read back through the Qt driver.
  QStringList Select(const QString& sql) { return SelectRows(fw_->Connection, sql); }

  TTempProgram tp_;
  // Points at the framework that tp_.Init() hands out; the fixture does not delete it.
  TFW_Framework* fw_ = nullptr;
};

// The column name is pasted into the insert text, since a placeholder can stand for a value but
// not for a name; the value is then bound by both roads.
struct TBindCase {
  const char* column;
  QVariant value;
};

// Amounts on the rounding edge, every numeric width, dates far apart, texts with
// multi-byte characters and blanks, NULLs of every kind.
std::vector<TBindCase> BindCases() {
  // The position in this list becomes N, and the storing test reads row N = 0 as the half-cent
  // case, so 0.005 must stay first. 1.005 and 2.675 are doubles slightly below their decimal
  // spelling, so the result depends on how the scaling rounds. The lone halves of a surrogate
  // pair, 0xD800 and 0xDC00, are not valid UTF-16 and must still be stored alike by both roads.
  return {
      {"M", 0.005},
      {"M", -0.005},
      {"M", 1.005},
      {"M", 2.675},
      {"M", -2.675},
      {"M", 0.125},
      {"M", 1e13 + 0.015},
      {"M", 12345.678},
      {"M", 7},
      {"M", QVariant()},
      {"E", 0.0005},
      {"E", -1.2345},
      {"L", 1.005},
      {"L", -0.015},
      {"I", 7},
      {"I", -7},
      {"I", 2.5},
      {"I", -2.5},
      {"I", QVariant(QMetaType::fromType<int>())},
      {"S", 12},
      {"B", qlonglong(1) << 40},
      {"F", 0.1},
      {"F", 1e300},
      {"F", 3},
      {"D", QDate(2024, 2, 29)},
      {"D", QDate(1858, 11, 17)},
      {"D", QDate(1800, 1, 1)},
      {"D", QDate(2100, 12, 31)},
      {"D", QDate()},
      {"T", QDate(2024, 3, 1)},
      {"C", QStringLiteral("čćđšž")},
      {"C", QStringLiteral("")},
      {"C", QStringLiteral(" a b  ")},
      {"C", QString()},
      {"C", 42},
      {"C", 1.5},
      {"C", QDate(2024, 5, 6)},
      {"V", QStringLiteral("abc")},
      {"V", QStringLiteral("čć ")},
      {"V", QString::fromUtf8("\xF0\x9F\x98\x80x")},
      {"V", QString(QChar(0xD800)) + QLatin1Char('a')},
      {"C", QString(QChar(0xDC00))},
      {"V", QByteArray("xyz")},
      {"V", QVariant()},
  };
}

// Case i goes into VQ through TFW_Query and into VF through TFW_FastQuery, with N = i in both.
// Sorted by N, the two tables must then read back as equal rows, whatever rounding or conversion
// the driver applies.
TEST_F(FastSqlTest, BoundValuesAreStoredAsTheQtDriverStoresThem) {
  Exec(QStringLiteral("create table VQ ") + QLatin1String(kColumns));
  Exec(QStringLiteral("create table VF ") + QLatin1String(kColumns));
  const std::vector<TBindCase> cases = BindCases();

  // The fast transaction gets a connection of its own to the same database file and stays open
  // over the whole loop, while the Qt queries run beside it on the framework's connection.
  std::unique_ptr<TFW_Connection> conn = fw_->NewConnection();
  conn->Database = fw_->Connection.Database;
  QString e;
  ASSERT_TRUE(conn->Connect(&e)) << S(e);
  TFW_FastTransaction t(*conn);
  ASSERT_TRUE(t.Start(&e)) << S(e);
  for (size_t i = 0; i < cases.size(); ++i) {
    const QString column = QLatin1String(cases[i].column);
    // Both queries are built anew for each case because the column, and with it the statement
    // text, changes.
    TFW_Query q(fw_->Connection);
    ASSERT_TRUE(
        q.Prepare(QStringLiteral("insert into VQ (N, %1) values (:N, :V)").arg(column), &e));
    q.Bind(QStringLiteral(":N"), static_cast<int>(i));
    q.Bind(QStringLiteral(":V"), cases[i].value);
    ASSERT_TRUE(q.Exec(&e)) << S(e);

    TFW_FastQuery f(t);
    ASSERT_TRUE(f.Prepare(QStringLiteral("insert into VF (N, %1) values (:N, :V)").arg(column), &e))
        << S(e);
    ASSERT_EQ(f.ParamCount(), 2);
    // A parameter is found by its name with or without the colon: "N" here and ":V" below must
    // both resolve.
    f.SetInt(f.ParamIndex(QStringLiteral("N")), static_cast<int>(i));
    f.SetValue(f.ParamIndex(QStringLiteral(":V")), cases[i].value);
    ASSERT_TRUE(f.Exec(&e)) << i << ": " << S(e);
  }
  // Select reads through the other connection, which cannot see the rows of VF until this commit.
  ASSERT_TRUE(t.Commit(&e)) << S(e);
  conn->Disconnect();

  const QStringList qt = Select(QStringLiteral("select * from VQ order by N"));
  const QStringList fast = Select(QStringLiteral("select * from VF order by N"));
  ASSERT_EQ(qt.size(), static_cast<qsizetype>(cases.size()));
  for (qsizetype i = 0; i < qt.size(); ++i)
    EXPECT_EQ(fast[i], qt[i]) << cases[i].column << " case " << i;
  // The rounding edge really is one: half a cent goes up, as the driver does it.
  EXPECT_EQ(Select(QStringLiteral("select M from VF where N = 0")), QStringList{"0.01"});
}

// Runs the same select through both classes and walks the two cursors side by side, comparing
// type, null flag and value of every column, first as a QVariant and then as the raw row buffer.
TEST_F(FastSqlTest, ReadValuesAreWhatTheQtDriverReads) {
  Exec(QStringLiteral("create table R ") + QLatin1String(kColumns));
  Exec(QStringLiteral(
      "insert into R values (1, -5, 3, 9000000000, 1234.56, -0.001, 12.34, 0.1, '2024-02-29', "
      "'2024-03-01 12:34:56.789', 'čćđ', 'ab  ')"));
  // Row 2 is NULL in all columns but N, while row 3 holds empty strings. Together they show that
  // the fast reader keeps NULL and empty text apart as the driver does.
  Exec(QStringLiteral("insert into R (N) values (2)"));
  Exec(QStringLiteral("insert into R (N, C, V) values (3, '', '')"));
  // The second select has computed columns, whose types come from the expressions and not from the
  // table. It groups by N, which differs in each row, so it too gives three rows and the row count
  // below holds for both.
  const QStringList selects = {
      QStringLiteral("select * from R order by N"),
      QStringLiteral("select sum(M), max(D), count(*), cast(M as varchar(20)), N * 1.5, "
                     "min(T), avg(I) from R group by N, M order by N"),
  };
  std::unique_ptr<TFW_Connection> conn = fw_->NewConnection();
  conn->Database = fw_->Connection.Database;
  QString e;
  ASSERT_TRUE(conn->Connect(&e)) << S(e);
  TFW_FastTransaction t(*conn);
  ASSERT_TRUE(t.Start(&e)) << S(e);
  for (const QString& sql : selects) {
    TFW_Query q(fw_->Connection);
    ASSERT_TRUE(q.Open(sql, &e)) << S(e);
    TFW_FastQuery f(t);
    ASSERT_TRUE(f.Prepare(sql, &e)) << S(e);
    ASSERT_TRUE(f.Exec(&e)) << S(e);
    ASSERT_EQ(f.ColumnCount(), q.Record().count());
    int rows = 0;
    for (; !q.Eof(); q.Next()) {
      // Exec already leaves the fast query on its first row, so the values are read before the
      // first call of Next.
      ASSERT_FALSE(f.Eof());
      for (int c = 0; c < f.ColumnCount(); ++c) {
        const QVariant a = q.Value(c);
        const QVariant b = f.Value(c);
        // The type is compared on its own because QVariant's == converts between numeric types: an
        // int 3 equals a double 3.0 there.
        EXPECT_EQ(b.typeId(), a.typeId()) << S(sql) << " column " << c;
        EXPECT_EQ(b.isNull(), a.isNull()) << S(sql) << " column " << c;
        EXPECT_EQ(f.IsNull(c), a.isNull()) << S(sql) << " column " << c;
        if (!a.isNull()) {
          EXPECT_EQ(b, a) << S(sql) << " column " << c << ": " << S(a.toString());
        }
        // The row buffer as it is gives the same value.
        using T = TFW_FastQuery::TRaw::TType;
        const TFW_FastQuery::TRaw raw = f.Raw(c);
        const std::string where = S(sql) + " column " + std::to_string(c);
        EXPECT_EQ(raw.Type == T::Null, a.isNull()) << where;
        switch (raw.Type) {
          case T::Text:
            // The raw text is UTF-8 bytes with a length, so the length must be passed along and
            // not be looked for by a terminating zero.
            EXPECT_EQ(QString::fromUtf8(raw.Text, raw.Size), a.toString()) << where;
            break;
          case T::Integer:
            // An integer with a scale is a fixed-point number: 1234.56 in M is held as 123456 with
            // scale -2, and 123456 * 10^-2 gives the value back. The power of ten is inexact in
            // binary, so that comparison allows a few units in the last place, while scale 0 must
            // match exactly.
            if (raw.Scale == 0)
              EXPECT_EQ(raw.Integer, a.toLongLong()) << where;
            else
              EXPECT_DOUBLE_EQ(raw.Integer * std::pow(10.0, raw.Scale), a.toDouble()) << where;
            break;
          case T::Date:
            EXPECT_EQ(QDate::fromJulianDay(raw.JulianDay), a.toDate()) << where;
            break;
          case T::Other:
            // Just doubles, timestamps and times may come as Other. A text, date or whole number
            // landing here means that Raw no longer hands it out directly, and the test fails.
            EXPECT_TRUE(a.typeId() == QMetaType::Double || a.typeId() == QMetaType::QDateTime ||
                        a.typeId() == QMetaType::QTime)
                << where << " is read by Value only";
            break;
          case T::Null:
            break;
        }
      }
      ++rows;
      // Stepping past the last row is a success too: after the third row Next must return true and
      // leave Eof set. A false result is kept for real errors.
      ASSERT_TRUE(f.Next(&e)) << S(e);
    }
    EXPECT_TRUE(f.Eof());
    // Past the end Value gives an invalid QVariant, which is more than a null one: a null of a
    // known type would still be valid.
    EXPECT_FALSE(f.Value(0).isValid());
    EXPECT_EQ(rows, 3);
  }
}

// A failed statement must undo itself alone. Errors are provoked before and after good inserts in
// one transaction, and the commit at the end must still keep both good rows.
TEST_F(FastSqlTest, ErrorsComeInTheDriversFormAndLeaveTheTransactionUsable) {
  Exec(QStringLiteral("create table K (N integer not null primary key)"));
  TFW_FastTransaction t(fw_->Connection);
  QString e;
  ASSERT_TRUE(t.Start(&e)) << S(e);

  TFW_FastQuery bad(t);
  EXPECT_FALSE(bad.Prepare(QStringLiteral("select nothing from NOWHERE"), &e));
  EXPECT_TRUE(e.contains(QStringLiteral("NOWHERE"))) << S(e);
  EXPECT_TRUE(e.endsWith(QStringLiteral("Could not prepare statement"))) << S(e);
  // Executing a query whose Prepare failed is answered with false.
  EXPECT_FALSE(bad.Exec(&e));

  TFW_FastQuery q(t);
  ASSERT_TRUE(q.Prepare(QStringLiteral("insert into K (N) values (:N)"), &e)) << S(e);
  // The first 1 is stored, the second breaks the primary key, and 2 must then go in through the
  // same prepared statement. The loop checks just the form of the error; which rows got in is
  // proved by the select after the commit.
  for (int n : {1, 1, 2}) {
    q.SetInt(0, n);
    const bool ok = q.Exec(&e);
    if (n == 1 && !ok) {
      EXPECT_TRUE(e.contains(QStringLiteral("violation"))) << S(e);
      EXPECT_TRUE(e.endsWith(QStringLiteral("Unable to execute query"))) << S(e);
    }
  }
  q.SetNull(0);
  EXPECT_FALSE(q.Exec(&e));  // NOT NULL is the database's to enforce
  // ExecDirect has no way to take values, so a statement with a placeholder must be refused.
  EXPECT_FALSE(t.ExecDirect(QStringLiteral("insert into K (N) values (:N)"), &e));
  ASSERT_TRUE(t.Commit(&e)) << S(e);
  EXPECT_FALSE(t.Active());
  EXPECT_EQ(Select(QStringLiteral("select N from K order by N")), (QStringList{"1", "2"}));
}

TEST_F(FastSqlTest, UncommittedWorkIsRolledBackWhenTheTransactionGoes) {
  Exec(QStringLiteral("create table K (N integer)"));
  QString e;
  {
    // The inner scope ends without a commit. q is declared after t and so is destroyed before it,
    // which ends the statement while its transaction still exists.
    TFW_FastTransaction t(fw_->Connection);
    ASSERT_TRUE(t.Start(&e)) << S(e);
    ASSERT_TRUE(t.ExecDirect(QStringLiteral("insert into K values (1)"), &e)) << S(e);
    TFW_FastQuery q(t);
    ASSERT_TRUE(q.Prepare(QStringLiteral("select count(*) from K"), &e)) << S(e);
    ASSERT_TRUE(q.Exec(&e)) << S(e);
    // Inside its own transaction the new row is visible and counts 1; after the scope the other
    // reader must count 0.
    EXPECT_EQ(q.Value(0).toInt(), 1);
  }
  EXPECT_EQ(Select(QStringLiteral("select count(*) from K")), QStringList{"0"});
}

TEST_F(FastSqlTest, ATransactionConnectsItsConnectionAsAQueryDoes) {
  QString e;
  // The connection is closed on purpose: Start has to open it by itself.
  fw_->Connection.Disconnect();
  {
    TFW_FastTransaction t(fw_->Connection);
    ASSERT_TRUE(t.Start(&e)) << S(e);
    EXPECT_TRUE(fw_->Connection.Connected());
  }
  fw_->Connection.Disconnect();
  // The folder of this path does not exist, so connecting must fail. The transaction then stays
  // inactive, and queries built on it return false from both Prepare and Exec.
  fw_->Connection.Database = tp_.Path(QStringLiteral("missing/NONE.FDB"));
  TFW_FastTransaction t(fw_->Connection);
  EXPECT_FALSE(t.Start(&e));
  EXPECT_FALSE(e.isEmpty());
  EXPECT_FALSE(t.Active());
  TFW_FastQuery q(t);
  EXPECT_FALSE(q.Prepare(QStringLiteral("select 1 from rdb$database"), &e));
  EXPECT_FALSE(q.Exec(&e));
}

// In one thread a wait for a lock never ends: the conflict must come back as an error.
TEST_F(FastSqlTest, ALockHeldElsewhereIsAnErrorNotAHang) {
  Exec(QStringLiteral("create table K (N integer)"));
  Exec(QStringLiteral("insert into K values (1)"));
  QString e;
  // This transaction of the connection keeps its update of the row uncommitted. The fast
  // transaction below shares the connection object but is a separate transaction, which is why the
  // two can conflict.
  ASSERT_TRUE(fw_->Connection.StartTransaction(&e)) << S(e);
  Exec(QStringLiteral("update K set N = 2"));
  {
    TFW_FastTransaction t(fw_->Connection);
    ASSERT_TRUE(t.Start(&e)) << S(e);
    EXPECT_FALSE(t.ExecDirect(QStringLiteral("update K set N = 3"), &e));
    EXPECT_FALSE(e.isEmpty());
  }
  // Committed after the fast transaction has gone; reading 2 shows that the first update stands
  // and the refused one left no trace.
  ASSERT_TRUE(fw_->Connection.Commit(&e)) << S(e);
  EXPECT_EQ(Select(QStringLiteral("select N from K")), QStringList{"2"});
}

TEST_F(FastSqlTest, PlaceholdersAreNamedOutsideQuotesOnly) {
  QString e;
  TFW_FastTransaction t(fw_->Connection);
  ASSERT_TRUE(t.Start(&e)) << S(e);
  TFW_FastQuery q(t);
  // ':A' is a literal and gets no number. The two real placeholders are numbered from 0 in text
  // order, :B_1 as 0 and :C as 1. The cast gives the first one a type, without which Firebird
  // cannot prepare a parameter in the select list.
  ASSERT_TRUE(q.Prepare(
      QStringLiteral("select ':A', cast(:B_1 as varchar(5)) from rdb$database where 2 = :C"), &e))
      << S(e);
  EXPECT_EQ(q.ParamCount(), 2);
  EXPECT_EQ(q.ParamIndex(QStringLiteral("A")), -1);
  EXPECT_EQ(q.ParamIndex(QStringLiteral(":B_1")), 0);
  EXPECT_EQ(q.ParamIndex(QStringLiteral("C")), 1);
  q.SetText(0, QStringLiteral("x"));
  q.SetInt(1, 2);
  ASSERT_TRUE(q.Exec(&e)) << S(e);
  EXPECT_EQ(q.Value(0).toString(), QStringLiteral(":A"));
  EXPECT_EQ(q.Value(1).toString(), QStringLiteral("x"));
  // With 3 the condition 2 = 3 is false, so the same statement now gives no row and stands at Eof
  // straight after Exec.
  q.SetInt(1, 3);
  ASSERT_TRUE(q.Exec(&e)) << S(e);  // re-executed with the cursor of the first run open
  EXPECT_TRUE(q.Eof());
}

// RDB$INDEX_INACTIVE of each index whose name starts so, in name order, as "NAME=0|1".
QStringList IndexStates(TFW_Connection& c, const QString& prefix) {
  QStringList out;
  TFW_Query q(c);
  QString e;
  // EXPECT and not ASSERT, since ASSERT cannot be used in a function that returns a value. In the
  // query, trim removes the blanks that pad system names, and coalesce counts a NULL flag as
  // active.
  EXPECT_TRUE(
      q.Prepare(QStringLiteral("select trim(rdb$index_name), coalesce(rdb$index_inactive, 0) "
                               "from rdb$indices where rdb$index_name starting with :P "
                               "order by 1"),
                &e))
      << S(e);
  q.Bind(QStringLiteral(":P"), prefix);
  EXPECT_TRUE(q.Exec(&e)) << S(e);
  for (; !q.Eof(); q.Next()) out << q.Value(0).toString() + '=' + q.Value(1).toString();
  return out;
}

TEST_F(FastSqlTest, PausedIndexesComeBackAndAFailureIsReported) {
  Exec(QStringLiteral("create table P (A integer, B char(10))"));
  Exec(QStringLiteral("create unique index X_PU on P (A)"));
  Exec(QStringLiteral("create index X_PB on P (B)"));
  // Declared outside the block because the pause reports through the callback when it is
  // destroyed, and the list must outlive it.
  QStringList errors;
  {
    TFW_IndexPause pause(
        *fw_, {QStringLiteral("X_PU"), QStringLiteral("X_PB"), QStringLiteral("X_MISSING")},
        [&](const QString& err) { errors << err; });
    // All existing indexes named are off while the pause lives; 1 means inactive.
    EXPECT_EQ(IndexStates(fw_->Connection, QStringLiteral("X_P")),
              (QStringList{"X_PB=1", "X_PU=1"}));
    // Rows the unique index cannot take.
    Exec(QStringLiteral("insert into P values (1, 'x')"));
    // The second A = 1 is accepted because the unique index is off. It cannot be built again over
    // this duplicate when the scope ends, which is the one failure expected.
    Exec(QStringLiteral("insert into P values (1, 'y')"));
  }
  // Exactly one error: X_PU fails, while X_MISSING, which does not exist, is passed over without a
  // report.
  ASSERT_EQ(errors.size(), 1) << S(errors.join('\n'));
  EXPECT_TRUE(errors[0].startsWith(QStringLiteral("EDatabaseError error raised, with message : ")))
      << S(errors[0]);
  // The failure of X_PU does not keep X_PB from being switched on again, and the inserted rows
  // stay.
  EXPECT_EQ(IndexStates(fw_->Connection, QStringLiteral("X_P")), (QStringList{"X_PB=0", "X_PU=1"}));
  EXPECT_EQ(Select(QStringLiteral("select A from P where B = 'y'")), QStringList{"1"});
}

// The DB write and the calculation switch indexes off for their bulk work: afterwards every
// index of the report tables is on, and those of RACUN know the rows they index.
TEST(FastSqlRoad, IndexesAreOnAndCurrentAfterTheDbWriteAndTheCalculation) {
  TTempProgram tp;
  TFW_Framework& fw = tp.Init();
  TKavrelCore core(fw, tp.Prompts);
  core.StartUp();
  core.Catalogue.SetModeAll(kavrel::ConversionMode::ReadWorkbook);
  TEX_StringDataset& racun = *core.Catalogue.Dataset("Racun");
  for (int r = 0; r < 4; ++r) {
    racun.AppendRow();
    racun.SetValue(QStringLiteral("K2"), QStringLiteral("1"), true);
    // r % 2 gives 1000, 1001, 1000, 1001: four rows with two distinct values of K3, which the
    // statistics check below relies on.
    racun.SetValue(QStringLiteral("K3"), QString::number(1000 + r % 2), true);
    racun.SetValue(QStringLiteral("R2"), QStringLiteral("R-%1").arg(r), true);
    racun.SetValue(QStringLiteral("R6"), QStringLiteral("1,00"), true);
  }
  WriteProjectDatabase(core);
  ASSERT_TRUE(tp.Prompts.Messages.isEmpty()) << S(tp.Prompts.Messages.join('\n'));
  const QStringList allOn = {"IX_KUPAC_K1=0",      "IX_KUPAC_K2=0",      "IX_KUPAC_K3=0",
                             "IX_RACUN_COPY_K1=0", "IX_RACUN_COPY_K2=0", "IX_RACUN_COPY_K3=0",
                             "IX_RACUN_COPY_R1=0", "IX_RACUN_COPY_R2=0", "IX_RACUN_K1=0",
                             "IX_RACUN_K2=0",      "IX_RACUN_K3=0",      "IX_RACUN_R1=0",
                             "IX_RACUN_R2=0"};
  EXPECT_EQ(IndexStates(fw.Connection, QStringLiteral("IX_")), allOn);
  // Built from the rows: two tax numbers, so half of the rows per key.
  TFW_Query q(fw.Connection);
  QString e;
  ASSERT_TRUE(q.Open(QStringLiteral("select rdb$statistics from rdb$indices "
                                    "where rdb$index_name = 'IX_RACUN_K3'"),
                     &e))
      << S(e);
  // Firebird computes this figure when an index is created or activated, not at each insert, as
  // one divided by the number of distinct keys. Two keys give 1 / 2 = 0.5, so the index was built
  // after the rows were in.
  EXPECT_NEAR(q.Value(0).toDouble(), 0.5, 1e-6);
  // Ends the cursor before the calculation works on the indexes again; q is then reused for the
  // totals.
  q.Close();

  CalculateReport(core);
  EXPECT_EQ(IndexStates(fw.Connection, QStringLiteral("IX_")), allOn);
  EXPECT_EQ(core.Log().last(), QStringLiteral("DB calculate -------------"));
  ASSERT_TRUE(q.Open(QStringLiteral("select count(*), sum(R10) from RACUN_COPY"), &e)) << S(e);
  EXPECT_EQ(q.Value(0).toInt(), 4);
  // Four rows of "1,00" add up to 4.0.
  EXPECT_DOUBLE_EQ(q.Value(1).toDouble(), 4.0);
}

}  // namespace
