// The signals the program owns, and the one test of "the same file" every output passes.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/fileidentity.h"
#include "platform/stopsignal.h"

namespace {

// Follows one signal through all its outlets: the flag, the exit code, the name, the refused
// commit and the notify descriptor. The handlers must be installed before the raise, or SIGTERM
// would end the test process.
TEST(StopSignal, ASignalIsAFlagThatStopsEveryCommit) {
  kavrel::InstallStopSignals();
  ASSERT_EQ(kavrel::StopSignal(), 0);
  int commits = 0;
  // Before the signal the callback runs once, and its own result is passed on.
  EXPECT_TRUE(kavrel::CommitUnlessStopped([&] { return ++commits == 1; }));
  ::raise(SIGTERM);  // the handler runs before raise returns
  EXPECT_EQ(kavrel::StopSignal(), SIGTERM);
  // The shell convention of 128 plus the signal number: 128 + 15 = 143.
  EXPECT_EQ(kavrel::StopExitCode(), 143);
  EXPECT_EQ(kavrel::StopSignalName(), QStringLiteral("SIGTERM"));
  // The callback would return true if it ran, so false can come only from the refusal; the
  // unchanged counter confirms it.
  EXPECT_FALSE(kavrel::CommitUnlessStopped([&] { return ++commits > 0; }));
  EXPECT_EQ(commits, 1) << "nothing is put in place after the signal";
  // The window's bridge: one byte a signal on the notify descriptor.
  char byte = 0;
  ASSERT_GE(kavrel::StopSignalNotifyFd(), 0);
  EXPECT_EQ(::read(kavrel::StopSignalNotifyFd(), &byte, 1), 1);
  EXPECT_EQ(byte, char(SIGTERM));
  // The flag belongs to the whole process and would stop the commits of later tests.
  kavrel::ForgetStopSignalForTest();
  EXPECT_EQ(kavrel::StopSignal(), 0);
}

TEST(SameFile, EverySpellingOfOneFileIsTheSame) {
  QTemporaryDir dir;
  const QString root = dir.path();
  QDir().mkpath(root + QStringLiteral("/sub"));
  const QString file = root + QStringLiteral("/a.xml");
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("x");
  f.close();
  ASSERT_TRUE(QFile::link(file, root + QStringLiteral("/link.xml")));
  ASSERT_TRUE(QFile::link(root + QStringLiteral("/sub"), root + QStringLiteral("/sublink")));
  // A hard link is a second name for the same file with no link to follow, so comparing resolved
  // paths would not be enough.
  ASSERT_EQ(::link(QFile::encodeName(file).constData(),
                   QFile::encodeName(root + QStringLiteral("/hard.xml")).constData()),
            0);
  QFile copy(file);
  // Equal content in a separate file: SameFile must answer false, as it asks for identity and not
  // for equal bytes.
  ASSERT_TRUE(copy.copy(root + QStringLiteral("/copy.xml")));
  // Existing files are compared with a link, a hard link and odd spellings; a file not yet written
  // is compared by its folder and name. Two empty names are not the same file, although the
  // strings are equal.
  const struct {
    QString a, b;
    bool same;
  } cases[] = {
      {file, file, true},
      {file, root + QStringLiteral("/link.xml"), true},
      {file, root + QStringLiteral("/hard.xml"), true},
      {file, root + QStringLiteral("/sub/../a.xml"), true},
      {file, root + QStringLiteral("//./a.xml"), true},
      {file, root + QStringLiteral("/copy.xml"), false},
      // Missing files: the same name under the same folder, however the folder is spelled.
      {root + QStringLiteral("/sub/new.pdf"), root + QStringLiteral("/sublink/new.pdf"), true},
      {root + QStringLiteral("/new.pdf"), root + QStringLiteral("/sub/../new.pdf"), true},
      {root + QStringLiteral("/new.pdf"), root + QStringLiteral("/new.xml"), false},
      {file, root + QStringLiteral("/new.xml"), false},
      {QString(), QString(), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(kavrel::SameFile(c.a, c.b), c.same)
        << c.a.toStdString() << " | " << c.b.toStdString();
}

}  // namespace
