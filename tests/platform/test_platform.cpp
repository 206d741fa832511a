/*
 * Checks the platform layer from outside, through real processes, files and environment variables.
 * The child tests start a helper program in a named mode through StartChild and judge the returned
 * ChildRun by how it ended, its exit code and its output under the given limits. The file test
 * replaces a target in a temporary folder and looks at what is left there. On Unix the lock folder
 * test changes process-wide variables, so guards put them back at the end of its scope.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include "platform/platform.h"
#include "testchild.h"
#include "testsupport.h"

#if defined(__SANITIZE_ADDRESS__)
// GCC announces AddressSanitizer by a macro, Clang through __has_feature. The latter is asked in a
// nested #if because a compiler without it cannot parse the call.
#define KAVREL_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KAVREL_TEST_ASAN 1
#endif
#endif

namespace {

using End = kavrel::ChildRun::End;

kavrel::ChildRun StartChild(const QStringList& mode, const QByteArray& input = {},
                            kavrel::ChildLimits limits = {}) {
  return kavrel::RunChild(TestChildProgram(), TestChildArgs(mode), input, limits);
}

// Every byte value, and the ones a text-mode stream would change or stop at.
QByteArray AllBytes() {
  QByteArray b;
  for (int i = 0; i < 256; ++i) b.append(char(i));
  // The explicit length is needed because the literal has a zero byte inside; 10 takes in its
  // closing zero as well.
  return b + QByteArray("\r\n\n\x1A\0tail", 10);
}

TEST(RunChild, PassesInputAndOutputThroughUnchanged) {
  // 266 bytes times 4096 is 1,089,536 bytes. A parent that wrote all the input before reading
  // would block against a child that waits for its own output to be taken.
  const QByteArray big = AllBytes().repeated(4096);  // over a pipe's buffer both ways
  const kavrel::ChildRun run = StartChild({QStringLiteral("echo")}, big);
  EXPECT_EQ(run.Ended, End::Exited);
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Output, big);
}

// exitCode is compared only for End::Exited; the other cases carry -1 as a filler.
struct TEndCase {
  const char* name;
  QStringList mode;
  int seconds;
  qint64 maxOutput;
  End ended;
  int exitCode;
};
// GoogleTest finds this by argument lookup and prints the case name in place of the raw bytes of
// the struct.
void PrintTo(const TEndCase& c, std::ostream* os) { *os << c.name; }

class ChildEnd : public ::testing::TestWithParam<TEndCase> {};

// However the child ends, the parent comes back within its bounds and says how.
TEST_P(ChildEnd, IsToldAndBounded) {
  const TEndCase& c = GetParam();
  kavrel::ChildLimits limits;
  limits.Seconds = c.seconds;
  limits.MaxOutputBytes = c.maxOutput;
  QElapsedTimer clock;
  clock.start();
  const kavrel::ChildRun run = StartChild(c.mode, {}, limits);
  EXPECT_EQ(run.Ended, c.ended);
  if (c.ended == End::Exited) {
    EXPECT_EQ(run.ExitCode, c.exitCode);
  }
  EXPECT_LE(run.Output.size(), c.maxOutput);
  if (c.ended == End::OutputTooLarge) {
    // A flood is cut at the limit exactly: the output up to 1 << 20 = 1,048,576 bytes is kept, not
    // thrown away.
    EXPECT_EQ(run.Output.size(), c.maxOutput);
  }
  // The ten seconds on top leave room for starting and ending a process on a slow machine. "Hang"
  // has a limit of 1 second and so must be back within 11,000 ms.
  EXPECT_LT(clock.elapsed(), (c.seconds + 10) * 1000);
}

INSTANTIATE_TEST_SUITE_P(
    Platform, ChildEnd,
    ::testing::Values(
        TEndCase{
            "ExitCode", {QStringLiteral("exit"), QStringLiteral("7")}, 30, 1 << 20, End::Exited, 7},
        TEndCase{"Crash", {QStringLiteral("crash")}, 30, 1 << 20, End::Crashed, -1},
        TEndCase{"Hang", {QStringLiteral("hang")}, 1, 1 << 20, End::TimedOut, -1},
        TEndCase{"Flood", {QStringLiteral("flood")}, 30, 1 << 20, End::OutputTooLarge, -1}),
    [](const ::testing::TestParamInfo<TEndCase>& i) { return std::string(i.param.name); });

TEST(RunChild, MissingProgramIsNotStartedWithAReason) {
  QTemporaryDir dir;
  const kavrel::ChildRun run =
      kavrel::RunChild(dir.filePath(QStringLiteral("nema")), {}, {}, kavrel::ChildLimits{});
  EXPECT_EQ(run.Ended, End::NotStarted);
  EXPECT_FALSE(run.Why.isEmpty());
}

// A program that does not answer the mode it was started in must not start itself again
// and again: a child starts no children.
TEST(RunChild, AChildStartsNoChildren) {
  EXPECT_FALSE(kavrel::IsChildProcess());
  const kavrel::ChildRun run = StartChild({QStringLiteral("spawn")});
  // The child itself ends normally; the refusal of its own attempt to start a child is told in its
  // output.
  ASSERT_EQ(run.Ended, End::Exited);
  EXPECT_TRUE(run.Output.startsWith("not started: ")) << run.Output.toStdString();
}

// The child's address space is bounded: more than the bound is refused to it, less is not.
TEST(RunChild, MemoryIsBounded) {
#ifdef KAVREL_TEST_ASAN
  GTEST_SKIP() << "an AddressSanitizer build cannot start under an address-space limit";
#else
  kavrel::ChildLimits limits;
  limits.MaxMemoryBytes = 512ll << 20;
  const kavrel::ChildRun refused =
      StartChild({QStringLiteral("allocate"), QStringLiteral("1024")}, {}, limits);
  EXPECT_EQ(refused.Ended, End::Exited);
  // The refused child reports this by its own exit code 4, so hitting the bound is a failed
  // allocation and not a crash.
  EXPECT_EQ(refused.ExitCode, 4) << refused.Output.toStdString();
  const kavrel::ChildRun taken =
      StartChild({QStringLiteral("allocate"), QStringLiteral("64")}, {}, limits);
  EXPECT_EQ(taken.Ended, End::Exited);
  EXPECT_EQ(taken.ExitCode, 0);
  // The mode's argument counts in units of 1 << 20 bytes: 64 gives 67,108,864, which the child
  // prints after a successful allocation.
  EXPECT_EQ(taken.Output, QByteArray::number(64ll << 20));
#endif
}

TEST(ReplaceFile, ReplacesTheTargetWhole) {
  QTemporaryDir dir;
  const QString from = WriteBytes(dir.filePath(QStringLiteral("nova.tmp")), "novo");
  // The old content is longer than the new, so writing over it in place would leave a tail. The
  // name has a letter outside ASCII to test the path conversion.
  const QString to = WriteBytes(dir.filePath(QStringLiteral("izvješće.xml")), "staro i dulje");
  QString why;
  ASSERT_TRUE(kavrel::ReplaceFile(from, to, &why)) << why.toStdString();
  EXPECT_EQ(ReadAll(to), QByteArray("novo"));
  EXPECT_FALSE(QFile::exists(from));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("izvješće.xml")});

  // The first call moved the source away, so this one must fail with a reason and leave the target
  // as it is.
  EXPECT_FALSE(kavrel::ReplaceFile(from, to, &why));
  EXPECT_FALSE(why.isEmpty());
  EXPECT_EQ(ReadAll(to), QByteArray("novo"));
}

#ifdef Q_OS_UNIX
// Restores an environment variable at the end of a scope.
class TEnvScope {
 public:
  explicit TEnvScope(const char* name)
      : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {}
  ~TEnvScope() {
    if (had_)
      qputenv(name_, old_);
    else
      qunsetenv(name_);
  }

 private:
  const char* name_;
  bool had_;
  QByteArray old_;
};

TEST(FirebirdLockFolder, IsTheUsersOwnUnlessSetAlready) {
  // The guards must stand before the first change, as they take the old values when they are
  // built.
  TEnvScope lock("FIREBIRD_LOCK"), runtime("XDG_RUNTIME_DIR");
  QTemporaryDir dir;
  qunsetenv("FIREBIRD_LOCK");
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.path()));
  kavrel::UsePrivateFirebirdLockFolder();
  EXPECT_EQ(qEnvironmentVariable("FIREBIRD_LOCK"), dir.path() + QStringLiteral("/kavrel-firebird"));

  // No usable runtime folder: one in the temporary folder named after the user.
  qunsetenv("FIREBIRD_LOCK");
  // This folder does not exist, which forces the fallback.
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.filePath(QStringLiteral("nema"))));
  kavrel::UsePrivateFirebirdLockFolder();
  const QString fallback = qEnvironmentVariable("FIREBIRD_LOCK");
  EXPECT_TRUE(fallback.startsWith(QDir::tempPath() + QStringLiteral("/kavrel-firebird-")))
      << fallback.toStdString();
  // The prefix alone would mean an empty user part, and then users would share one folder.
  EXPECT_NE(fallback, QDir::tempPath() + QStringLiteral("/kavrel-firebird-"));

  // Set by the user: kept.
  qputenv("FIREBIRD_LOCK", "/neka/mapa");
  kavrel::UsePrivateFirebirdLockFolder();
  EXPECT_EQ(qgetenv("FIREBIRD_LOCK"), QByteArray("/neka/mapa"));
}
#endif

}  // namespace
