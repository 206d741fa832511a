// What killed runs leave in the data folder, and the engine's errors as the user reads them.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>

#include "db/fw_engine.h"
#include "db/fw_lockfile.h"
#include "db/fw_project.h"
#include "db/fw_rundatabase.h"
#include "testsupport.h"

namespace {

// An empty file as a killed run leaves it, an hour old: no holder can be read from it.
void Leftover(const QString& path) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                            QFileDevice::FileModificationTime));
}

// A run killed before its DB write leaves only its lock file; one killed later both files.
// The next run removes them all, and nothing a live run holds.
TEST(RunLeftovers, LockFilesOfKilledRunsGoWithTheirDatabases) {
  TTempProgram prog;
  TFW_Framework& fw = prog.Init();
  const QString folder = fw.Info.DbFolder;
  for (int i = 0; i < 40; ++i)
    Leftover(folder + QStringLiteral("KAVREL_RUN_99999%1_ab.FDB.$").arg(i));
  for (int i = 0; i < 10; ++i) {
    Leftover(folder + QStringLiteral("KAVREL_RUN_88888%1_cd.FDB").arg(i));
    Leftover(folder + QStringLiteral("KAVREL_RUN_88888%1_cd.FDB.$").arg(i));
  }
  Leftover(folder + QStringLiteral("KAVREL_RUN_77777_ef.FDB"));  // its lock file already gone
  const QString live = folder + QStringLiteral("KAVREL_RUN_1_live.FDB");
  Leftover(live);
  kavrel::LockFile held;
  ASSERT_EQ(held.Acquire(live + QStringLiteral(".$")), kavrel::LockFile::Outcome::Locked);
  {
    // Old, and held: the holder's system lock alone keeps it.
    QFile lockFile(live + QStringLiteral(".$"));
    ASSERT_TRUE(lockFile.open(QIODevice::ReadWrite));
    ASSERT_TRUE(lockFile.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                     QFileDevice::FileModificationTime));
  }
  const QString other = WriteBytes(folder + QStringLiteral("VAV_IVEV_1.FDB.$"), "");

  kavrel::RunDatabase run(fw);
  ASSERT_TRUE(run.Claimed().IsDone()) << run.Claimed().Message.toStdString();
  QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
  left.sort();
  QStringList expected = {
      QStringLiteral("KAVREL_RUN_1_live.FDB"), QStringLiteral("KAVREL_RUN_1_live.FDB.$"),
      run.FileName() + QStringLiteral(".$"), QStringLiteral("VAV_IVEV_1.FDB.$")};
  expected.sort();
  EXPECT_EQ(left, expected);
  EXPECT_TRUE(QFile::exists(other)) << "not a run's file";
}

TEST(EngineErrors, TheCauseInCroatianForTheEnginesWords) {
  const struct {
    const char* engine;
    const char* expect;  // empty: not in the table
  } cases[] = {
      {"Cannot transliterate character between character sets", "skup znakova"},
      {"IBPP error raised, with message : attempted update on read-only database",
       "samo za čitanje"},
      {"lock conflict on no wait transaction", "sukob zaključavanja"},
      {"I/O error during \"write\" operation for file \"x.fdb\"\nNo space left on device", "Disk"},
      {"connection shutdown", "prekinut"},
      {"Dynamic SQL Error\nSQL error code = -104", ""},
  };
  for (const auto& c : cases) {
    const QString shown = kavrel::EngineErrorInCroatian(QString::fromUtf8(c.engine));
    if (!*c.expect) {
      EXPECT_TRUE(shown.isEmpty()) << c.engine;
      continue;
    }
    EXPECT_TRUE(shown.contains(QString::fromUtf8(c.expect))) << c.engine << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("error"))) << "no English: " << c.engine;
  }
}

// The client library reads "a:b/x.fdb" as a host and a path, and resolves links first: the
// databases of a data folder with a ':' live in a folder of the user's own without one.
TEST(EngineErrors, ADataFolderWithAColonKeepsItsDatabasesWithoutOne) {
  TTempProgram prog;
  const QString data = prog.Path(QStringLiteral("klijent 12:30"));
  qputenv("localappdata", data.toUtf8());
  TFW_Framework& fw = prog.Init();
  EXPECT_FALSE(fw.Info.DbFolder.contains(QLatin1Char(':'))) << fw.Info.DbFolder.toStdString();
  EXPECT_TRUE(QFileInfo(fw.Info.DbFolder).isDir());
  EXPECT_EQ(kavrel::DatabaseFolderFor(data + QStringLiteral("/kavrel/db/")), fw.Info.DbFolder);
  const QString plain = prog.Path(QStringLiteral("obicna/db/"));
  EXPECT_EQ(kavrel::DatabaseFolderFor(plain), plain);
  EXPECT_TRUE(NewProjectDatabase(fw, QStringLiteral("P.FDB")).IsDone());
  CloseProject(fw);
}

}  // namespace
