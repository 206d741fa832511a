// The event pump on an injected clock, and the prompts of the command line.
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include "util/fw_clock.h"
#include "util/fw_prompts.h"
#include "util_test.h"

namespace {

// Drives the pump through a lambda that reads a local variable, so time moves only when a test
// assigns it, and checks each Tick both by its answer and by a handler counter. Elapsed time
// counts from construction or the last processing tick, and a refused tick does not restart it:
// after 1050, ticks at 1060 and 1099 fail and 1100 succeeds. A long gap gives one run, not a
// backlog. The prompt tests need no user, and one starts a real shell script.
TEST(EventPumpTest, ProcessesOnlyWhenTheIntervalHasPassed) {
  qint64 now = 1000;
  int processed = 0;
  TEventPump pump([&] { ++processed; }, [&] { return now; });
  struct {
    qint64 at;
    bool processes;
  } ticks[] = {{1000, false}, {1010, false}, {1049, false}, {1050, true},
               {1060, false}, {1099, false}, {1100, true},  {5000, true},
               {5000, false}, {5049, false}, {5050, true}};
  int expected = 0;
  for (const auto& t : ticks) {
    SCOPED_TRACE(t.at);
    now = t.at;
    EXPECT_EQ(pump.Tick(), t.processes);
    expected += t.processes ? 1 : 0;
    EXPECT_EQ(processed, expected);
  }
}

TEST(EventPumpTest, IntervalIsAdjustable) {
  qint64 now = 0;
  int processed = 0;
  TEventPump every([&] { ++processed; }, [&] { return now; }, 0);
  // The clock stands still here, so an interval of 0 must be due even when no time has passed.
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(every.Tick());
  EXPECT_EQ(processed, 5);

  TEventPump slow([&] { ++processed; }, [&] { return now; }, 200);
  now = 199;
  EXPECT_FALSE(slow.Tick());
  now = 200;
  EXPECT_TRUE(slow.Tick());
  EXPECT_EQ(processed, 6);
}

TEST(EventPumpTest, ANewClockStartsANewInterval) {
  qint64 a = 0, b = 7000;
  int processed = 0;
  TEventPump pump([&] { ++processed; }, [&] { return a; });
  a = 40;
  // The new clock's reading, 7000, becomes the start. Keeping the old start of 0, or carrying over
  // the 40 ms already waited, would make the tick at 7049 process.
  pump.SetClock([&] { return b; });
  b = 7049;
  EXPECT_FALSE(pump.Tick());
  b = 7050;
  EXPECT_TRUE(pump.Tick());
  EXPECT_EQ(processed, 1);
}

TEST(EventPumpTest, WithoutAHandlerOnlyTheAnswerIsGiven) {
  qint64 now = 0;
  TEventPump pump(nullptr, [&] { return now; });
  now = 60;
  EXPECT_TRUE(pump.Tick());
  int processed = 0;
  pump.SetProcess([&] { ++processed; });
  now = 120;
  EXPECT_TRUE(pump.Tick());
  EXPECT_EQ(processed, 1);
}

TEST(StderrPromptsTest, AnswersNothingInteractively) {
  TStderrPrompts p;
  EXPECT_EQ(p.Ask(QStringLiteral("Pitanje"), QStringLiteral("Nastaviti?"),
                  {QStringLiteral("Da"), QStringLiteral("Ne")}),
            -1);
  EXPECT_EQ(p.PickOpenFile(QStringLiteral("XML datoteke|*.xml"), QString()), QString());
  EXPECT_EQ(p.PickSaveFile(QStringLiteral("XML datoteke|*.xml"), QStringLiteral("xml")), QString());
  EXPECT_FALSE(p.ShiftHeld());
}

TEST(StderrPromptsTest, OpenInDesktopHandsThePathAsOneArgument) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString script = dir.filePath(QStringLiteral("otvori.sh"));
  {
    // The inner scope closes the script before it is run; Linux refuses to execute a file that is
    // still open for writing.
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The script writes under a temporary name and renames it, so the polling loop cannot see a
    // half-written out.txt.
    f.write(
        "#!/bin/sh\nprintf '%s|%s' \"$1\" \"$2\" > \"$(dirname \"$0\")/out.tmp\"\n"
        "mv \"$(dirname \"$0\")/out.tmp\" \"$(dirname \"$0\")/out.txt\"\n");
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  TStderrPrompts p;
  // The space and the non-ASCII letters would show a path that was split or wrongly encoded.
  const QString path = QStringLiteral("/tmp/moja mapa/izvješće 1.xlsx");
  ASSERT_TRUE(p.OpenInDesktop(script + QStringLiteral(" --prvi"), path));
  const QString out = dir.filePath(QStringLiteral("out.txt"));
  QDeadlineTimer deadline(10000);
  while (!QFile::exists(out) && !deadline.hasExpired()) QThread::msleep(10);
  QFile f(out);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << "the command did not run";
  EXPECT_EQ(QString::fromUtf8(f.readAll()), QStringLiteral("--prvi|") + path);
}

TEST(StderrPromptsTest, OpenInDesktopFailsWithoutAUsableCommand) {
  TStderrPrompts p;
  for (const char* command : {"", "   ", "/nema/takvog/programa"}) {
    SCOPED_TRACE(command);
    EXPECT_FALSE(p.OpenInDesktop(QString::fromUtf8(command), QStringLiteral("/tmp/a.xlsx")));
  }
}

}  // namespace
