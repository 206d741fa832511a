// Runs that share a data folder: each works on its own data from its first step to its last,
// a run never opens, replaces or deletes a database another run holds, and a step that cannot
// have its database ends there with one message. Also the whole road under each character
// set a new database may take.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <memory>

#include "app/cli.h"
#include "calc/calc.h"
#include "calc/summary.h"
#include "db/fw_db.h"
#include "model/core.h"
#include "model/dbwrite.h"
#include "testsupport.h"
#include "xml/writer/xmlwriter.h"
#include "xml/xmlreader.h"

namespace {

const QString kDbName = QStringLiteral("VAV_IVEV_1.FDB");

// One run of the program over the data folder the temporary program points at, with a
// framework and a core of its own, as another running copy would have. ownDatabase: a
// database of the run's own, as every command-line run has.
struct TRun {
  TRun(TTempProgram& prog, bool ownDatabase) {
    fw.SetPrompts(&prompts);
    fw.Init(prog.ProgramPath());
    if (ownDatabase) db = std::make_unique<kavrel::RunDatabase>(fw);
    core = std::make_unique<TKavrelCore>(fw, prompts);
    if (db) core->DbFileName = db->FileName();
    core->StartUp();
  }
  ~TRun() {
    core.reset();
    db.reset();
    CloseProject(fw);
  }
  QString Summary() const {
    QStringList rows;
    for (const TSummaryRow& r : core->Summary.Rows)
      rows << r.Naziv + QChar('=') +
                  (r.Vrijednost ? QString::number(*r.Vrijednost, 'f', 2) : QString());
    return rows.join(QChar('\n'));
  }
  TScriptedPrompts prompts;
  TFW_Framework fw;
  std::unique_ptr<kavrel::RunDatabase> db;
  std::unique_ptr<TKavrelCore> core;
};

// The sample report, and one whose first invoice is 6000.00 larger.
QString SampleA(TTempProgram& prog) {
  return prog.ProgramFolder() + QStringLiteral("data/primjer.xml");
}
QString SampleB(TTempProgram& prog) {
  const QString path = prog.Path(QStringLiteral("drugi.xml"));
  QByteArray xml = ReadAll(SampleA(prog));
  EXPECT_TRUE(xml.contains("<R6>3840.00</R6>"));
  xml.replace("<R6>3840.00</R6>", "<R6>9840.00</R6>");
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(xml);
  return path;
}

// The customers, invoices and totals of a written report (the metadata hold the time).
QString Body(const QString& xmlPath) {
  const QString xml = QString::fromUtf8(ReadAll(xmlPath));
  const qsizetype from = xml.indexOf(QStringLiteral("<Tijelo>"));
  const qsizetype to = xml.indexOf(QStringLiteral("</Tijelo>"));
  EXPECT_TRUE(from >= 0 && to > from) << xmlPath.toStdString();
  return xml.mid(from, to - from);
}

// A run alone from load to XML file: what each run must see whatever others do meanwhile.
struct TSolo {
  QString Summary, Body;
};
TSolo Alone(TTempProgram& prog, const QString& input, const QString& out) {
  TRun r(prog, true);
  LoadXmlReport(*r.core, input, nullptr);
  EXPECT_TRUE(WriteProjectDatabase(*r.core).IsDone());
  CalculateReport(*r.core);
  FillSummaryFromTable(*r.core);
  r.core->XmlOutPath = out;
  EXPECT_TRUE(GenerateXmlReport(*r.core).IsDone());
  EXPECT_TRUE(r.prompts.Messages.isEmpty()) << r.prompts.Messages.join('\n').toStdString();
  return {r.Summary(), Body(out)};
}

// Two command-line runs, step by step in turn: each keeps its own report throughout, and
// neither leaves a database behind.
TEST(Runs, CommandLineRunsInterleavedKeepTheirOwnReports) {
  TTempProgram prog;
  prog.Init();
  const QString a = SampleA(prog), b = SampleB(prog);
  const TSolo soloA = Alone(prog, a, prog.Path(QStringLiteral("soloA.xml")));
  const TSolo soloB = Alone(prog, b, prog.Path(QStringLiteral("soloB.xml")));
  ASSERT_NE(soloA.Summary, soloB.Summary);
  ASSERT_NE(soloA.Body, soloB.Body);

  const QString db = prog.Fw().Info.DbFolder;
  {
    TRun ra(prog, true), rb(prog, true);
    ASSERT_TRUE(ra.db->Claimed().IsDone()) << ra.db->Claimed().Message.toStdString();
    ASSERT_TRUE(rb.db->Claimed().IsDone()) << rb.db->Claimed().Message.toStdString();
    EXPECT_NE(ra.core->DbFileName, rb.core->DbFileName);
    LoadXmlReport(*ra.core, a, nullptr);
    LoadXmlReport(*rb.core, b, nullptr);
    EXPECT_TRUE(WriteProjectDatabase(*ra.core).IsDone());
    EXPECT_TRUE(WriteProjectDatabase(*rb.core).IsDone());
    CalculateReport(*ra.core);
    CalculateReport(*rb.core);
    FillSummaryFromTable(*rb.core);
    FillSummaryFromTable(*ra.core);
    ra.core->XmlOutPath = prog.Path(QStringLiteral("a.xml"));
    rb.core->XmlOutPath = prog.Path(QStringLiteral("b.xml"));
    EXPECT_TRUE(GenerateXmlReport(*rb.core).IsDone());
    EXPECT_TRUE(GenerateXmlReport(*ra.core).IsDone());
    EXPECT_EQ(ra.Summary(), soloA.Summary);
    EXPECT_EQ(rb.Summary(), soloB.Summary);
    EXPECT_EQ(Body(ra.core->XmlOutPath), soloA.Body);
    EXPECT_EQ(Body(rb.core->XmlOutPath), soloB.Body);
    EXPECT_TRUE(ra.prompts.Messages.isEmpty()) << ra.prompts.Messages.join('\n').toStdString();
    EXPECT_TRUE(rb.prompts.Messages.isEmpty()) << rb.prompts.Messages.join('\n').toStdString();
  }
  EXPECT_EQ(QDir(db).entryList({kavrel::RunDatabase::Prefix() + QStringLiteral("*")}, QDir::Files),
            QStringList());
}

// Two copies of the window share VAV_IVEV_1.FDB. The second one, started while the first
// holds it, neither deletes it at start nor writes over it, and none of its steps reads the
// first one's report; each of its steps ends with one message that says why.
TEST(Runs, SecondWindowNeverTakesTheFirstOnesDatabase) {
  TTempProgram prog;
  prog.Init();
  const QString a = SampleA(prog), b = SampleB(prog);
  const TSolo soloA = Alone(prog, a, prog.Path(QStringLiteral("soloA.xml")));

  TRun first(prog, false);
  LoadXmlReport(*first.core, a, nullptr);
  ASSERT_TRUE(WriteProjectDatabase(*first.core).IsDone());

  TRun second(prog, false);  // starts while the first holds its database
  const QString path = first.fw.Info.DbFolder + kDbName;
  EXPECT_TRUE(QFile::exists(path));
  LoadXmlReport(*second.core, b, nullptr);
  const kavrel::StepResult written = WriteProjectDatabase(*second.core);
  EXPECT_TRUE(written.IsFailed());
  EXPECT_TRUE(written.Message.contains(QStringLiteral("drugom pokretanju")))
      << written.Message.toStdString();
  ASSERT_EQ(second.prompts.Messages.size(), 1) << second.prompts.Messages.join('\n').toStdString();
  EXPECT_EQ(second.prompts.LogLines.last(), QStringLiteral("DB write -------------"));

  // Its calculation and its writer do not open the first one's database either.
  CalculateReport(*second.core);
  EXPECT_TRUE(second.fw.Info.ProjectFile.isEmpty());
  EXPECT_NE(second.Summary(), soloA.Summary);
  second.core->XmlOutPath = prog.Path(QStringLiteral("b.xml"));
  EXPECT_FALSE(GenerateXmlReport(*second.core).IsDone());
  EXPECT_FALSE(QFile::exists(second.core->XmlOutPath));
  EXPECT_EQ(second.prompts.Messages.size(), 3) << second.prompts.Messages.join('\n').toStdString();
  for (const QString& m : second.prompts.Messages)
    EXPECT_TRUE(m.contains(QStringLiteral("drugom pokretanju"))) << m.toStdString();

  // The first one goes on with its own report.
  CalculateReport(*first.core);
  FillSummaryFromTable(*first.core);
  first.core->XmlOutPath = prog.Path(QStringLiteral("a.xml"));
  EXPECT_TRUE(GenerateXmlReport(*first.core).IsDone());
  EXPECT_EQ(first.Summary(), soloA.Summary);
  EXPECT_EQ(Body(first.core->XmlOutPath), soloA.Body);
  EXPECT_TRUE(first.prompts.Messages.isEmpty()) << first.prompts.Messages.join('\n').toStdString();
}

// Another process that keeps trying to take a lock file while the test runs: it must never
// get the lock of a database a run is working on, not even for the moment of a reconnect.
class LockSnatcher {
 public:
  explicit LockSnatcher(const QString& lockPath) {
    int result[2], stop[2];
    if (pipe(result) != 0 || pipe(stop) != 0) return;
    const QByteArray name = QFile::encodeName(lockPath);
    pid_ = fork();
    if (pid_ == 0) {
      // Only async-signal-safe calls in the child, and none of the parent's files but the
      // pipes kept open: the database engine's would look in use to it.
      for (int fd = 3; fd < 1024; ++fd)
        if (fd != result[1] && fd != stop[0]) close(fd);
      char got = '0';
      pollfd p{stop[0], POLLIN, 0};
      while (poll(&p, 1, 0) == 0) {
        const int fd = open(name.constData(), O_RDWR | O_CREAT | O_NONBLOCK, 0644);
        if (fd >= 0) {
          if (flock(fd, LOCK_EX | LOCK_NB) == 0) got = '1';
          close(fd);
        }
      }
      if (write(result[1], &got, 1) != 1) _exit(1);
      _exit(0);
    }
    close(result[1]);
    close(stop[0]);
    result_ = result[0];
    stop_ = stop[1];
  }
  // Stops the child; true when it ever held the lock.
  bool EverGotIt() {
    close(stop_);
    char got = '?';
    if (read(result_, &got, 1) != 1) got = '?';
    close(result_);
    waitpid(pid_, nullptr, 0);
    return got != '0';
  }

 private:
  pid_t pid_ = -1;
  int result_ = -1, stop_ = -1;
};

TEST(Runs, LockHeldAcrossEveryReconnect) {
  TTempProgram prog;
  TKavrelCore& core = prog.StartCore();
  TFW_Framework& fw = prog.Fw();
  ASSERT_TRUE(NewProjectDatabase(fw, core.DbFileName).IsDone());
  // The child must not inherit an open database file: the engine would find it in use.
  fw.Connection.Disconnect();
  LockSnatcher other(fw.Info.DbFolder + core.DbFileName + QStringLiteral(".$"));
  for (int i = 0; i < 30; ++i) ASSERT_TRUE(ReconnectProject(fw, core.DbFileName));
  EXPECT_FALSE(other.EverGotIt());
  EXPECT_TRUE(prog.Prompts.Messages.isEmpty()) << prog.Prompts.Messages.join('\n').toStdString();
}

// A database replaced behind the run's back (here by hand, under the run's own lock) is not
// read as if it were the run's.
TEST(Runs, ReplacedDatabaseIsNotTakenForTheRunsOwn) {
  TTempProgram prog;
  TKavrelCore& core = prog.StartCore();
  TFW_Framework& fw = prog.Fw();
  ASSERT_TRUE(NewProjectDatabase(fw, core.DbFileName).IsDone());
  const QString path = fw.Info.DbFolder + core.DbFileName;
  fw.Connection.Disconnect();
  {
    TFW_Framework other;
    TScriptedPrompts quiet;
    other.SetPrompts(&quiet);
    other.Init(prog.ProgramPath());
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(CreateProject(other, path, QStringLiteral("OPZ")));
  }
  EXPECT_FALSE(ReconnectProject(fw, core.DbFileName));
  ASSERT_EQ(prog.Prompts.Messages.size(), 1);
  EXPECT_TRUE(prog.Prompts.Messages[0].contains(QStringLiteral("zamijenilo ju je drugo")))
      << prog.Prompts.Messages[0].toStdString();
  EXPECT_TRUE(fw.Info.ProjectFile.isEmpty());
  EXPECT_FALSE(fw.Connection.Connected());
}

// A step whose database cannot be made ends there: one message, not one per table, index
// and statement after it.
TEST(Runs, DbWriteThatCannotMakeItsDatabaseEndsWithOneMessage) {
  TTempProgram prog;
  TKavrelCore& core = prog.StartCore();
  LoadXmlReport(core, SampleA(prog), nullptr);
  prog.Prompts.Messages.clear();
  // A folder in the way of the file: it can be neither deleted nor created over.
  ASSERT_TRUE(QDir().mkpath(prog.Fw().Info.DbFolder + kDbName + QStringLiteral("/x")));
  const kavrel::StepResult r = WriteProjectDatabase(core);
  EXPECT_TRUE(r.IsFailed());
  ASSERT_EQ(prog.Prompts.Messages.size(), 1) << prog.Prompts.Messages.join('\n').toStdString();
  EXPECT_TRUE(r.Message.contains(prog.Fw().Info.DbFolder + kDbName)) << r.Message.toStdString();
  EXPECT_EQ(prog.Prompts.LogLines.last(), QStringLiteral("DB write -------------"));
  EXPECT_FALSE(prog.Prompts.LogLines.contains(QStringLiteral("DB write Kupac")));
}

// The command line's last line says why a refused run ended, not what failed after it.
TEST(Runs, RefusedCommandLineRunSaysWhyLast) {
  TTempProgram prog;
  prog.SetSetting(QStringLiteral("protocol"), QStringLiteral("QNOSUCH"));
  prog.Init();
  QString outText, errText;
  QTextStream out(&outText), err(&errText);
  const int code = RunCli(prog.ProgramPath(), {QStringLiteral("report"), SampleA(prog)}, out, err);
  EXPECT_EQ(code, 1);
  EXPECT_TRUE(outText.isEmpty()) << outText.toStdString();
  const QStringList lines = errText.trimmed().split(QChar('\n'));
  EXPECT_TRUE(lines.last().startsWith(QStringLiteral("kavrel: "))) << errText.toStdString();
  EXPECT_TRUE(lines.last().contains(QStringLiteral("\"QNOSUCH\" is not available")))
      << errText.toStdString();
  EXPECT_FALSE(errText.contains(QStringLiteral("No database file"))) << errText.toStdString();
}

// The whole road under each character set a new database may take: the same report, the
// Croatian letters whole.
class Charset : public ::testing::TestWithParam<const char*> {};

TEST_P(Charset, RoadGivesTheSameReport) {
  TTempProgram prog;
  prog.Init();
  const TSolo utf8 = Alone(prog, SampleA(prog), prog.Path(QStringLiteral("utf8.xml")));
  prog.SetSetting(QStringLiteral("DefaultCharacterSet"), QString::fromLatin1(GetParam()));
  TRun run(prog, true);
  EXPECT_EQ(run.fw.Info.DefaultCharacterSet, QString::fromLatin1(GetParam()));
  LoadXmlReport(*run.core, SampleA(prog), nullptr);
  ASSERT_TRUE(WriteProjectDatabase(*run.core).IsDone())
      << run.prompts.Messages.join('\n').toStdString();
  CalculateReport(*run.core);
  FillSummaryFromTable(*run.core);
  EXPECT_EQ(SelectText(run.fw, QStringLiteral("select DEF_CHARSET from FW_SYSTBL")),
            QString::fromLatin1(GetParam()));
  EXPECT_EQ(SelectInteger(run.fw, QStringLiteral("select count(*) from KUPAC where K4 = "
                                                 "'Građevinski obrt Đurđević'")),
            1);
  run.core->XmlOutPath = prog.Path(QStringLiteral("out.xml"));
  EXPECT_TRUE(GenerateXmlReport(*run.core).IsDone());
  EXPECT_EQ(run.Summary(), utf8.Summary);
  EXPECT_EQ(Body(run.core->XmlOutPath), utf8.Body);
  EXPECT_TRUE(run.prompts.Messages.isEmpty()) << run.prompts.Messages.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Db, Charset,
                         ::testing::Values("UTF8", "UNICODE_FSS", "WIN1250", "ISO8859_2",
                                           "DOS852"));

}  // namespace
