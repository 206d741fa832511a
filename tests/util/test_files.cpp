// Whole file or nothing.
#include <sys/resource.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <stdexcept>

#include "util/fw_files.h"
#include "util_test.h"

namespace {

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  QString Path(const QString& name) const { return dir_.path() + '/' + name; }
  // Every entry of the folder, hidden ones included.
  QStringList Entries() const {
    return QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  }
  static QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
  }
  void Put(const QString& path, const QByteArray& data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
  }

  QTemporaryDir dir_;
};

TEST_F(FileTest, WritesANewFileAndReplacesAnOldOne) {
  const QString target = Path(QStringLiteral("izvješće.xml"));
  QString error;
  ASSERT_TRUE(WriteFileAtomic(target, QByteArray("first"), &error)) << error.toStdString();
  EXPECT_EQ(Read(target), QByteArray("first"));
  ASSERT_TRUE(WriteFileAtomic(target, QByteArray("second, longer"), &error));
  EXPECT_EQ(Read(target), QByteArray("second, longer"));
  ASSERT_TRUE(WriteFileAtomic(target, QByteArray(), &error));
  EXPECT_EQ(Read(target), QByteArray());
  EXPECT_EQ(Entries(), QStringList{QStringLiteral("izvješće.xml")});
}

// A writer that gives up half-way, with or without its own reason, or throws: the old file
// stays as it was and nothing else is left in the folder.
TEST_F(FileTest, AFailingWriterLeavesTheOldFile) {
  const QString target = Path(QStringLiteral("report.xml"));
  Put(target, "old content");
  struct {
    const char* name;
    std::function<bool(QIODevice&, QString*)> writer;
    const char* errorPart;
  } cases[] = {
      {"reason given",
       [](QIODevice& d, QString* why) {
         d.write("new half");
         *why = QStringLiteral("Kupac 3: neispravan iznos");
         return false;
       },
       "Kupac 3: neispravan iznos"},
      {"no reason",
       [](QIODevice& d, QString*) {
         d.write(QByteArray(100000, 'x'));
         return false;
       },
       "report.xml"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QString error;
    EXPECT_FALSE(WriteFileAtomic(target, c.writer, &error));
    EXPECT_TRUE(error.contains(QString::fromUtf8(c.errorPart))) << error.toStdString();
    EXPECT_EQ(Read(target), QByteArray("old content"));
    EXPECT_EQ(Entries(), QStringList{QStringLiteral("report.xml")});
  }
  EXPECT_THROW(WriteFileAtomic(
                   target,
                   [](QIODevice& d, QString*) -> bool {
                     d.write("partial");
                     throw std::runtime_error("writer broke");
                   },
                   nullptr),
               std::runtime_error);
  EXPECT_EQ(Read(target), QByteArray("old content"));
  EXPECT_EQ(Entries(), QStringList{QStringLiteral("report.xml")});
}

// The file system refuses bytes after a limit (a full disk): the write fails as a whole.
TEST_F(FileTest, ADeviceThatFailsAfterSomeBytesLeavesTheOldFile) {
  const QString target = Path(QStringLiteral("report.xml"));
  Put(target, "old content");
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  QString error;
  const bool ok = WriteFileAtomic(target, QByteArray(1 << 20, 'x'), &error);
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(error.contains(QStringLiteral("report.xml"))) << error.toStdString();
  EXPECT_EQ(Read(target), QByteArray("old content"));
  EXPECT_EQ(Entries(), QStringList{QStringLiteral("report.xml")});
}

TEST_F(FileTest, AMissingFolderIsAClearErrorAndIsNotCreated) {
  const QString target = Path(QStringLiteral("nema/report.xml"));
  QString error;
  EXPECT_FALSE(WriteFileAtomic(target, QByteArray("x"), &error));
  EXPECT_TRUE(error.contains(target)) << error.toStdString();
  EXPECT_FALSE(QDir(Path(QStringLiteral("nema"))).exists());
  EXPECT_FALSE(WriteFileAtomic(target, QByteArray("x"), nullptr));  // no error wanted
}

TEST_F(FileTest, AFolderInPlaceOfTheFileIsRefused) {
  ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("report.xml")));
  QString error;
  EXPECT_FALSE(WriteFileAtomic(Path(QStringLiteral("report.xml")), QByteArray("x"), &error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_TRUE(QFileInfo(Path(QStringLiteral("report.xml"))).isDir());
  EXPECT_EQ(Entries(), QStringList{QStringLiteral("report.xml")});
}

// For libraries that write by path.
TEST_F(FileTest, TempNameBesideThenCommit) {
  const QString target = Path(QStringLiteral("knjiga.xlsx"));
  Put(target, "old");
  const QString tmp = TempNameBeside(target);
  EXPECT_EQ(QFileInfo(tmp).absolutePath(), QFileInfo(target).absolutePath());
  EXPECT_NE(tmp, target);
  EXPECT_NE(TempNameBeside(target), tmp);
  EXPECT_FALSE(QFile::exists(tmp));
  Put(tmp, "new");
  QString error;
  ASSERT_TRUE(CommitTempFile(tmp, target, &error)) << error.toStdString();
  EXPECT_EQ(Read(target), QByteArray("new"));
  EXPECT_EQ(Entries(), QStringList{QStringLiteral("knjiga.xlsx")});
}

TEST_F(FileTest, AFailedCommitRemovesTheTemporaryFile) {
  const QString target = Path(QStringLiteral("nema/knjiga.xlsx"));
  const QString tmp = TempNameBeside(Path(QStringLiteral("knjiga.xlsx")));
  Put(tmp, "new");
  QString error;
  EXPECT_FALSE(CommitTempFile(tmp, target, &error));
  EXPECT_TRUE(error.contains(target)) << error.toStdString();
  EXPECT_FALSE(QFile::exists(tmp));
  EXPECT_TRUE(Entries().isEmpty());
}

}  // namespace
