// Whole file or nothing.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <stdexcept>

#include "util/fw_files.h"
#include "util_test.h"

namespace {

// Runs the whole-file writer, and the pair of calls that names and commits a temporary file,
// against real files in a throwaway folder. A test sets up an old state, makes the call succeed or
// fail, then reads the target back and in most cases lists the folder, so a forgotten temporary
// file shows up as well. Targets that are no regular files have their own parameterised fixture
// and folder. One test lowers a limit of the whole process and has to put it back before it checks
// anything.
class FileTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so nothing is written under a folder
  // that was not made.
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  QString Path(const QString& name) const { return dir_.path() + '/' + name; }
  // Every entry of the folder, hidden ones included.
  QStringList Entries() const {
    // Hidden entries count because a temporary file may have a dot name. Without QDir::System,
    // fifos and devices are not listed, so the test of special targets builds its own list.
    return QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  }
  // A file that cannot be opened gives "<missing>", which keeps a lost target apart from one that
  // is rightly empty.
  static QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
  }
  // The assertion leaves just this helper, not the calling test, which goes on and is marked as
  // failed. The data is on file once f is closed at the end of the scope.
  void Put(const QString& path, const QByteArray& data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
  }

  // Each test has a fresh folder; it is deleted with its contents when the fixture goes.
  QTemporaryDir dir_;
};

TEST_F(FileTest, WritesANewFileAndReplacesAnOldOne) {
  const QString target = Path(QStringLiteral("izvješće.xml"));
  QString error;
  ASSERT_TRUE(WriteFileAtomic(target, QByteArray("first"), &error)) << error.toStdString();
  EXPECT_EQ(Read(target), QByteArray("first"));
  ASSERT_TRUE(WriteFileAtomic(target, QByteArray("second, longer"), &error));
  EXPECT_EQ(Read(target), QByteArray("second, longer"));
  // No bytes is valid content: the target must then exist with length 0, not vanish or keep the
  // longer text.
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
         // Bytes are written before the refusal, so the test would notice if they went straight
         // into the target.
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
  // The target is not written anew between the cases, so the second one also starts from what the
  // first left behind.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QString error;
    EXPECT_FALSE(WriteFileAtomic(target, c.writer, &error));
    // A reason given by the writer must reach the caller; without one the message must at least
    // name the file.
    EXPECT_TRUE(error.contains(QString::fromUtf8(c.errorPart))) << error.toStdString();
    EXPECT_EQ(Read(target), QByteArray("old content"));
    EXPECT_EQ(Entries(), QStringList{QStringLiteral("report.xml")});
  }
  // The exception has to pass through to the caller, and the clean-up must happen on the way out,
  // since no return value is left to act on.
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
  // Writing past the limit raises SIGXFSZ, which ends the process by default. With the signal
  // ignored, the write returns an error instead, as on a full disk.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  // Lowering just the soft limit lets an ordinary user raise it again. The content is 1 << 20 =
  // 1048576 bytes, so the first 4096 fit and the rest are refused.
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  QString error;
  // The result is kept and judged further down, because the limit also holds for whatever the test
  // program itself writes, such as a failure report to a log file.
  const bool ok = WriteFileAtomic(target, QByteArray(1 << 20, 'x'), &error);
  // The limit goes back before the handler; the other way round, a long write in between could end
  // the process.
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
  EXPECT_TRUE(error.contains(QStringLiteral("mapa ne postoji"))) << error.toStdString();
  EXPECT_FALSE(QDir(Path(QStringLiteral("nema"))).exists());
  // The error pointer may be null; the failure is then told by the return value alone.
  EXPECT_FALSE(WriteFileAtomic(target, QByteArray("x"), nullptr));  // no error wanted
}

// The folder already has the target's name, so the write must fail without removing it or leaving
// a temporary file next to it.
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
  // The temporary file must lie in the target's own folder, since a rename replaces a file in one
  // step just within one file system.
  const QString tmp = TempNameBeside(target);
  EXPECT_EQ(QFileInfo(tmp).absolutePath(), QFileInfo(target).absolutePath());
  EXPECT_NE(tmp, target);
  // Two calls for one target give different names, so two writers do not share a temporary file.
  // The call gives a name and creates nothing, as the next check shows.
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
  // The temporary file lies in a folder that exists while the target's does not, so it is the
  // commit that fails. From that call on the temporary file belongs to CommitTempFile, which
  // removes it on failure too.
  const QString tmp = TempNameBeside(Path(QStringLiteral("knjiga.xlsx")));
  Put(tmp, "new");
  QString error;
  EXPECT_FALSE(CommitTempFile(tmp, target, &error));
  EXPECT_TRUE(error.contains(target)) << error.toStdString();
  EXPECT_FALSE(QFile::exists(tmp));
  EXPECT_TRUE(Entries().isEmpty());
}

// A target that exists and is no regular file is refused by both ways of writing, and stays
// what it was: as root, a rename over /dev/null would have put a regular file there.
struct TSpecialTarget {
  // Also becomes the end of the test's name, so it must be unique and made of letters, digits or
  // underscores.
  const char* name;
  // Makes the target in dir and returns its path.
  std::function<QString(const QString& dir)> make;
};
void PrintTo(const TSpecialTarget& t, std::ostream* os) { *os << t.name; }

class SpecialTarget : public ::testing::TestWithParam<TSpecialTarget> {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  QTemporaryDir dir_;
};

// A character device like /dev/null (1, 3) in dir; empty when this user may not make one.
QString OwnDevice(const QString& dir) {
  const QString p = dir + QStringLiteral("/null");
  // An empty path tells the caller that the node could not be made; the test is then skipped, not
  // failed.
  if (::mknod(QFile::encodeName(p).constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
    return QString();
  return p;
}

// stat follows links, so for a link this describes the node it points to. If the call fails, the
// test is marked as failed and gets a zeroed struct.
struct stat StatOf(const QString& path) {
  struct stat st {};
  EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
  return st;
}

TEST_P(SpecialTarget, IsRefusedAndKept) {
  const QString target = GetParam().make(dir_.path());
  // QFileInfo::exists follows links as well, so a link that leads nowhere is skipped too.
  if (target.isEmpty() || !QFileInfo::exists(target))
    GTEST_SKIP() << "this user cannot make a device node";
  const struct stat before = StatOf(target);
  QString error;
  // Opening a fifo just for writing waits for a reader, so the refusal has to come before such an
  // open or the test would hang.
  EXPECT_FALSE(WriteFileAtomic(target, QByteArray("izvješće"), &error));
  EXPECT_TRUE(error.contains(QStringLiteral("nije obična datoteka"))) << error.toStdString();
  EXPECT_TRUE(error.contains(target)) << error.toStdString();

  const QString tmp = TempNameBeside(dir_.path() + QStringLiteral("/knjiga.xlsx"));
  {
    // The inner block closes the file, and so flushes it, before it is committed.
    QFile f(tmp);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("new");
  }
  // Cleared so that the text of the first refusal cannot satisfy the check of the second.
  error.clear();
  EXPECT_FALSE(CommitTempFile(tmp, target, &error));
  EXPECT_TRUE(error.contains(QStringLiteral("nije obična datoteka"))) << error.toStdString();
  EXPECT_FALSE(QFile::exists(tmp));

  const struct stat after = StatOf(target);
  // The type, the inode and the device numbers together show that the same node is still there; a
  // regular file renamed over it would differ in type and inode.
  EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_rdev, before.st_rdev);
  // Nothing of ours is left beside it.
  const QStringList left =
      QDir(dir_.path())
          .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
  // The target and whatever it links to are rightly in the folder, so the check looks for the .tmp
  // ending instead of an empty list.
  for (const QString& name : left)
    EXPECT_FALSE(name.endsWith(QStringLiteral(".tmp"))) << name.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Files, SpecialTarget,
    ::testing::Values(TSpecialTarget{"Fifo",
                                     [](const QString& dir) {
                                       const QString p = dir + QStringLiteral("/izlaz.xml");
                                       // EXPECT and not ASSERT: a fatal assertion returns without
                                       // a value, which a function returning QString does not
                                       // allow.
                                       EXPECT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0600),
                                                 0);
                                       return p;
                                     }},
                      // A device of our own (what /dev/null is), so that a fault here never
                      // replaces the machine's /dev/null; making one needs root, as the attack did.
                      TSpecialTarget{"Device", [](const QString& dir) { return OwnDevice(dir); }},
                      TSpecialTarget{"LinkToDevice",
                                     [](const QString& dir) {
                                       const QString dev = OwnDevice(dir);
                                       const QString p = dir + QStringLiteral("/izlaz.pdf");
                                       // A missing device and a failed link both end as an empty
                                       // path, and so as a skipped test.
                                       if (dev.isEmpty() || !QFile::link(dev, p)) return QString();
                                       return p;
                                     }},
                      TSpecialTarget{"LinkToFolder",
                                     [](const QString& dir) {
                                       const QString p = dir + QStringLiteral("/izlaz.xml");
                                       QDir(dir).mkdir(QStringLiteral("mapa"));
                                       EXPECT_TRUE(QFile::link(dir + QStringLiteral("/mapa"), p));
                                       return p;
                                     }}),
    [](const ::testing::TestParamInfo<TSpecialTarget>& i) { return std::string(i.param.name); });

// A link to a regular file is written through: the link stays, its file gets the content.
TEST_F(FileTest, ALinkToARegularFileIsWrittenThrough) {
  const QString real = Path(QStringLiteral("pravi.xml"));
  const QString link = Path(QStringLiteral("veza.xml"));
  Put(real, "old");
  ASSERT_TRUE(QFile::link(real, link));
  QString error;
  ASSERT_TRUE(WriteFileAtomic(link, QByteArray("new"), &error)) << error.toStdString();
  // Renaming over the link's own path would have turned veza.xml into a regular file and left
  // pravi.xml with "old".
  EXPECT_TRUE(QFileInfo(link).isSymLink());
  EXPECT_EQ(Read(real), QByteArray("new"));
}

}  // namespace
