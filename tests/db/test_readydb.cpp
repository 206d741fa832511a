// The ready empty database: made once per stamp, copied for every new project database,
// made again when the file under its name does not carry its stamp.
#include <QFile>

#include "db/fw_readydb.h"
#include "dbtest.h"

namespace {

class ReadyDbTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    fw->NewDatabaseContents.Version = QStringLiteral("t1");
    fw->NewDatabaseContents.Fill = [this](TFW_Connection& c, QString* error) {
      ++fills;
      return ExecSqlOn(c, QStringLiteral("CREATE TABLE EXTRA (A INTEGER)"), error);
    };
  }
  // A new project database, and whether it holds the contents' table and the run's row.
  void NewProject(const QString& name) {
    const QString path = fw->Info.DbFolder + name;
    QFile::remove(path);
    ASSERT_TRUE(CreateProject(*fw, path, QStringLiteral("P")))
        << prog.Prompts.Messages.join('\n').toStdString();
    Use(path);
    EXPECT_EQ(Column(fw->Connection, QStringLiteral("select count(*) from EXTRA")),
              QStringList{"0"});
    EXPECT_EQ(Column(fw->Connection, QStringLiteral("select APP_NAME from FW_SYSTBL")),
              QStringList{"OPZ-STAT-1"});
    fw->Connection.Disconnect();
  }
  int fills = 0;
};

TEST_F(ReadyDbTest, MadeOnceThenCopied) {
  NewProject(QStringLiteral("A.FDB"));
  NewProject(QStringLiteral("B.FDB"));
  NewProject(QStringLiteral("A.FDB"));
  EXPECT_EQ(fills, 1);
  EXPECT_TRUE(QFile::exists(kavrel::ReadyDatabasePath(*fw, fw->NewDatabaseContents)));
  EXPECT_TRUE(prog.Prompts.Messages.isEmpty()) << prog.Prompts.Messages.join('\n').toStdString();
}

TEST_F(ReadyDbTest, OtherContentsGetTheirOwn) {
  NewProject(QStringLiteral("A.FDB"));
  const QString first = kavrel::ReadyDatabasePath(*fw, fw->NewDatabaseContents);
  fw->NewDatabaseContents.Version = QStringLiteral("t2");
  NewProject(QStringLiteral("A.FDB"));
  EXPECT_EQ(fills, 2);
  EXPECT_NE(kavrel::ReadyDatabasePath(*fw, fw->NewDatabaseContents), first);
}

// A file under the ready database's name that is not it: a database with another stamp (one
// of an older program that made other tables), or one cut short.
class ReadyDbReplaced : public ReadyDbTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ReadyDbReplaced, IsMadeAgain) {
  const QString ready = kavrel::ReadyDatabasePath(*fw, fw->NewDatabaseContents);
  if (GetParam()) {
    ASSERT_TRUE(QFile::rename(NewDb(QStringLiteral("OTHER.FDB")), ready));
  } else {
    QFile f(ready);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4096, 'x'));
  }
  NewProject(QStringLiteral("A.FDB"));
  EXPECT_EQ(fills, 1);
  NewProject(QStringLiteral("B.FDB"));
  EXPECT_EQ(fills, 1);
}

INSTANTIATE_TEST_SUITE_P(Db, ReadyDbReplaced, ::testing::Bool());

}  // namespace
