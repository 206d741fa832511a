// The built program stopped by Ctrl-C, SIGTERM or SIGHUP at several moments of a report
// large enough to be caught at each: 128 + the signal's number, one Croatian line, the old
// output untouched, the run's database and lock file gone. The moment is a run-log line on
// standard error, never a sleep.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include "testsupport.h"

namespace {

QString Kavrel() { return ProgramDir() + QStringLiteral("/kavrel"); }

// The sample report with its customers repeated: long enough to stop at every step.
QString LargeReport(TTempProgram& prog, int copies) {
  QByteArray xml = ReadAll(ProgramDir() + QStringLiteral("/data/primjer.xml"));
  const qsizetype a = xml.indexOf("<Kupci>") + 7;
  const qsizetype b = xml.indexOf("</Kupci>");
  EXPECT_TRUE(a > 7 && b > a);
  xml.replace(a, b - a, xml.mid(a, b - a).repeated(copies));
  return WriteBytes(prog.Path(QStringLiteral("veliki.xml")), xml);
}

QStringList RunLeftovers(TTempProgram& prog) {
  return QDir(prog.Root() + QStringLiteral("/appdata/kavrel/db"))
      .entryList({QStringLiteral("KAVREL_RUN_*")}, QDir::Files | QDir::Hidden);
}

// Standard error until it holds marker (or the program ended, or a minute passed).
bool WaitForLine(QProcess& p, const QString& marker, QByteArray* err) {
  const QDeadlineTimer deadline(60000);
  while (!deadline.hasExpired()) {
    *err += p.readAllStandardError();
    if (QString::fromUtf8(*err).contains(marker)) return true;
    if (p.state() == QProcess::NotRunning) return false;
    p.waitForReadyRead(100);
  }
  return false;
}

struct TStopCase {
  int Signal;
  const char* After;  // the run-log text after which the signal is sent
  bool Twice;         // a second signal while the first is being honoured
  bool MayBeDone;     // the outputs may be complete before the signal lands
  const char* Why;
};

class CliSignals : public testing::TestWithParam<TStopCase> {};

TEST_P(CliSignals, StopsAtASafePointAndLeavesNothingHalf) {
  const TStopCase& c = GetParam();
  TTempProgram prog;
  const QString in = LargeReport(prog, 600);
  const QString out = WriteBytes(prog.Path(QStringLiteral("izlaz.xml")), "staro");
  const QString pdf = prog.Path(QStringLiteral("izlaz.pdf"));
  QProcess p;
  p.start(Kavrel(), {QStringLiteral("report"), in, QStringLiteral("-o"), out,
                     QStringLiteral("--pdf"), pdf, QStringLiteral("--force")});
  ASSERT_TRUE(p.waitForStarted());
  QByteArray err;
  ASSERT_TRUE(WaitForLine(p, QString::fromUtf8(c.After), &err))
      << c.Why << ": the run ended before \"" << c.After << "\"\n"
      << err.constData();
  ::kill(pid_t(p.processId()), c.Signal);
  if (c.Twice) {
    // Two signals at once are one; the second must come while the first is honoured (or
    // after the run ended: then it changes nothing, and the checks below hold all the same).
    QThread::msleep(10);
    ::kill(pid_t(p.processId()), c.Signal);
  }
  ASSERT_TRUE(p.waitForFinished(60000)) << c.Why;
  err += p.readAllStandardError();
  const QString text = QString::fromUtf8(err);
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << c.Why << text.toStdString();
  EXPECT_EQ(p.exitCode(), 128 + c.Signal) << c.Why << text.toStdString();
  EXPECT_EQ(text.count(QStringLiteral("Prekinuto")), 1) << c.Why << text.toStdString();
  EXPECT_FALSE(text.contains(QStringLiteral("shutdown"))) << c.Why << text.toStdString();
  if (c.MayBeDone && ReadAll(out) != QByteArray("staro")) {
    // Written whole before the signal: said so, and the file is the whole report.
    EXPECT_TRUE(text.contains(QStringLiteral("zapisano je cijelo: ") + out)) << text.toStdString();
    EXPECT_EQ(ValidateAgainstSchema(out), QString()) << c.Why;
  } else {
    EXPECT_EQ(ReadAll(out), QByteArray("staro")) << c.Why;
    EXPECT_FALSE(QFileInfo::exists(pdf)) << c.Why;
    if (!c.Twice) {
      EXPECT_TRUE(text.contains(QStringLiteral("ništa nije zapisano"))) << text.toStdString();
    }
  }
  EXPECT_TRUE(RunLeftovers(prog).isEmpty()) << c.Why << RunLeftovers(prog).join(' ').toStdString();
  // No temporary file of a write that was cut short.
  const QStringList beside =
      QDir(prog.Root())
          .entryList({QStringLiteral("*izlaz*")}, QDir::Files | QDir::Hidden | QDir::System);
  EXPECT_EQ(beside, QStringList{QStringLiteral("izlaz.xml")}) << c.Why;
}

INSTANTIATE_TEST_SUITE_P(
    Moments, CliSignals,
    testing::Values(
        TStopCase{SIGINT, "XML Load", false, false, "Ctrl-C in the load"},
        TStopCase{SIGTERM, "DB write", false, false, "SIGTERM in the database write"},
        TStopCase{SIGHUP, "DB calculate", false, false, "SIGHUP in the calculation"},
        TStopCase{SIGTERM, "DB write", true, false, "two SIGTERMs in the database write"},
        TStopCase{SIGINT, "Check Rules", false, true, "Ctrl-C in the check, before the files"}));

// Totals that standard output did not take fail the run: a script reading them would get
// a cut list and exit 0.
TEST(CliOutput, AFailedWriteOfTheTotalsIsAnError) {
  TTempProgram prog;
  QProcess p;
  p.setStandardOutputFile(QStringLiteral("/dev/full"));
  p.start(Kavrel(), {QStringLiteral("report"), ProgramDir() + QStringLiteral("/data/primjer.xml")});
  ASSERT_TRUE(p.waitForFinished(120000));
  const QString err = QString::fromUtf8(p.readAllStandardError());
  EXPECT_EQ(p.exitCode(), 1) << err.toStdString();
  EXPECT_TRUE(err.contains(QStringLiteral("standardni izlaz"))) << err.toStdString();
  EXPECT_TRUE(RunLeftovers(prog).isEmpty());
}

// The window takes SIGTERM as a close request: it closes its project and ends with 143.
TEST(CliSignalsWindow, SigtermClosesTheWindow) {
  TTempProgram prog;
  const QString lock = prog.Root() + QStringLiteral("/appdata/kavrel/db/VAV_IVEV_1.FDB.$");
  QProcess p;
  p.start(Kavrel(), {});
  ASSERT_TRUE(p.waitForStarted());
  // The window holds its project's lock once it is up (the signals are taken before that).
  const QDeadlineTimer deadline(60000);
  while (!QFileInfo::exists(lock) && !deadline.hasExpired() && p.state() == QProcess::Running)
    p.waitForFinished(20);
  ASSERT_TRUE(QFileInfo::exists(lock)) << p.readAllStandardError().constData();
  ::kill(pid_t(p.processId()), SIGTERM);
  ASSERT_TRUE(p.waitForFinished(60000));
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 143) << p.readAllStandardError().constData();
  EXPECT_FALSE(QFileInfo::exists(lock));
}

// Turkish case mapping (i -> İ, I -> ı) breaks a comparison or a setting name that relies on
// the C library's: the report must come out the same.
TEST(CliLocale, TurkishLocaleGivesTheSameReport) {
  TTempProgram prog;
  const QString localedef = QStandardPaths::findExecutable(QStringLiteral("localedef"));
  const QString locales = prog.Path(QStringLiteral("locale"));
  QDir().mkpath(locales);
  if (localedef.isEmpty() ||
      QProcess::execute(localedef,
                        {QStringLiteral("-i"), QStringLiteral("tr_TR"), QStringLiteral("-f"),
                         QStringLiteral("UTF-8"), locales + QStringLiteral("/tr_TR.UTF-8")}) != 0)
    GTEST_SKIP() << "no Turkish locale can be made here";
  auto run = [&](bool turkish, const QString& out, QByteArray* totals) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (turkish) {
      env.insert(QStringLiteral("LOCPATH"), locales);
      env.insert(QStringLiteral("LC_ALL"), QStringLiteral("tr_TR.UTF-8"));
    }
    p.setProcessEnvironment(env);
    p.start(Kavrel(), {QStringLiteral("report"), ProgramDir() + QStringLiteral("/data/primjer.xml"),
                       QStringLiteral("-o"), out});
    EXPECT_TRUE(p.waitForFinished(120000));
    *totals = p.readAllStandardOutput();
    return p.exitCode();
  };
  QByteArray plain, turkish;
  const QString a = prog.Path(QStringLiteral("c.xml")), b = prog.Path(QStringLiteral("tr.xml"));
  ASSERT_EQ(run(false, a, &plain), 0);
  EXPECT_EQ(run(true, b, &turkish), 0);
  EXPECT_EQ(turkish, plain);
  // The same document but for the moment it was made and its own identifier.
  auto stamped = [](const QString& path) {
    QString xml = QString::fromUtf8(ReadAll(path));
    xml.replace(QRegularExpression(QStringLiteral("<(Datum|Identifikator)( [^>]*)?>[^<]*<")),
                QStringLiteral("<\\1/<"));
    return xml;
  };
  EXPECT_FALSE(stamped(a).isEmpty());
  EXPECT_EQ(stamped(b), stamped(a));
}

}  // namespace
