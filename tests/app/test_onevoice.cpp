// A step that fails is told once, in Croatian: in the window by the one box of the command,
// on the command line by its one "kavrel:" line. Each case breaks one step on purpose.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTextStream>
#include <functional>

#include "app/cli.h"
#include "app/commands.h"
#include "db/fw_sql.h"
#include "print/gui/printpreview.h"
#include "testsupport.h"

namespace {

struct TSabotage {
  const char* Name;
  // Breaks the program folder (or the loaded report) before the step runs.
  std::function<void(TTempProgram&)> Break;
  // The command line's arguments after the input; empty: the command line has no such road.
  std::function<QStringList(TTempProgram&)> CliArgs;
  // The window's command that meets the fault, on a core that has loaded the sample; empty:
  // no step of the window's commands meets it.
  std::function<void(TTempProgram&, TKavrelCore&)> WindowStep;
  // What the one message says (UTF-8).
  const char* Said;
};

void PrintTo(const TSabotage& s, std::ostream* os) { *os << s.Name; }

void Remove(const QString& path) { ASSERT_TRUE(QFile::remove(path)) << path.toStdString(); }

QString Sample(TTempProgram& prog) {
  return prog.ProgramFolder() + QStringLiteral("data/primjer.xml");
}

const TSabotage kSabotages[] = {
    {"ReportLayoutMissing",
     [](TTempProgram& p) { Remove(p.ProgramFolder() + QStringLiteral("reports/rep1.lrf")); },
     [](TTempProgram& p) {
       return QStringList{QStringLiteral("--pdf"), p.Path("out.pdf")};
     },
     [](TTempProgram&, TKavrelCore& core) { ShowPrintPreview(core, nullptr); },
     "Predložak izvještaja ne postoji"},
    {"OutputFolderMissing", [](TTempProgram&) {},
     [](TTempProgram& p) {
       return QStringList{QStringLiteral("-o"), p.Path("nema/out.xml")};
     },
     // In the window the writer's exception is told by the window's guard, not by a step.
     nullptr, "nema/out.xml"},
    {"TableMissing", nullptr, nullptr,
     [](TTempProgram&, TKavrelCore& core) {
       ASSERT_TRUE(ExecSql(core.Fw, QStringLiteral("drop table racun_copy"), nullptr, true));
       CmdAdminCalc(core);
     },
     "Izračun izvještaja nije uspio"},
};

class OneVoiceTest : public ::testing::TestWithParam<TSabotage> {};

TEST_P(OneVoiceTest, WindowShowsOneCroatianBox) {
  const TSabotage& s = GetParam();
  if (!s.WindowStep) GTEST_SKIP() << "no step of the window's commands meets this fault";
  TTempProgram prog;
  if (s.Break) s.Break(prog);
  TKavrelCore& core = prog.StartCore();
  core.XmlPath = Sample(prog);
  CmdLoadXml(core, nullptr);
  ASSERT_TRUE(prog.Prompts.Messages.isEmpty()) << prog.Prompts.Messages.join('\n').toStdString();
  s.WindowStep(prog, core);
  ASSERT_EQ(prog.Prompts.Messages.size(), 1) << prog.Prompts.Messages.join('\n').toStdString();
  EXPECT_EQ(prog.Prompts.Problems, prog.Prompts.Messages);
  EXPECT_TRUE(prog.Prompts.Messages[0].contains(QString::fromUtf8(s.Said)))
      << prog.Prompts.Messages[0].toStdString();
  // The engine's English stays in the run log.
  for (const char* english : {"SQL error", "Dynamic SQL", "Table unknown", "Engine"})
    EXPECT_FALSE(prog.Prompts.Messages[0].contains(QLatin1String(english)))
        << prog.Prompts.Messages[0].toStdString();
}

TEST_P(OneVoiceTest, CommandLineSaysItOnce) {
  const TSabotage& s = GetParam();
  if (!s.CliArgs) GTEST_SKIP() << "no command-line road meets this fault";
  TTempProgram prog;
  if (s.Break) s.Break(prog);
  QString outText, errText;
  QTextStream out(&outText), err(&errText);
  const QStringList args = QStringList{QStringLiteral("report"), Sample(prog)} + s.CliArgs(prog);
  const int code = RunCli(prog.ProgramPath(), args, out, err);
  out.flush();
  err.flush();
  EXPECT_EQ(code, 1) << errText.toStdString();
  const QString said = QString::fromUtf8(s.Said);
  EXPECT_EQ(errText.count(said), 1) << errText.toStdString();
  int messages = 0;
  for (const QString& line : errText.split('\n'))
    if (line.startsWith(QStringLiteral("kavrel: "))) {
      ++messages;
      EXPECT_TRUE(line.contains(said)) << line.toStdString();
    }
  EXPECT_EQ(messages, 1) << errText.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Steps, OneVoiceTest, ::testing::ValuesIn(kSabotages),
                         [](const ::testing::TestParamInfo<TSabotage>& i) {
                           return std::string(i.param.Name);
                         });

}  // namespace
