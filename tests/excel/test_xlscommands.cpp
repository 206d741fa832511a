// The workbook commands over the whole core, and the new-report wizard.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <optional>

#include "app/commands.h"
#include "app/road.h"
#include "calc/calc.h"
#include "calc/summary.h"
#include "excel/fw_excel.h"
#include "excel/wb_io.h"
#include "excel/xlsimport.h"
#include "fixtures.h"
#include "import_fixture.h"
#include "model/dbwrite.h"
#include "testsupport.h"
#include "util/fw_error.h"
#include "xml/xmlreader.h"

namespace {

// One core goes through three refusals. A missing file and an empty path end with a message, and
// for the missing file the busy state is never entered. The third workbook exists but cannot be
// used, so the command enters the busy state and has to leave it again.
TEST(Commands, LoadXlsChecksTheFileAndLeavesTheBusyStateOnEveryPath) {
  TTempProgram p;
  TKavrelCore& core = p.StartCore();
  core.WorkbookPath = p.Path(QStringLiteral("nema.xlsx"));
  EXPECT_FALSE(CmdLoadXls(core));
  EXPECT_EQ(p.Prompts.Messages, QStringList{QStringLiteral("Datoteka ne postoji!")});
  EXPECT_TRUE(p.Prompts.BusyChanges.empty());
  core.WorkbookPath.clear();
  EXPECT_FALSE(CmdLoadXls(core));
  // Messages is not cleared between the calls, so 2 means one message for each refusal.
  EXPECT_EQ(p.Prompts.Messages.size(), 2);

  // A workbook that cannot be read: nothing goes on, the summary does not keep old totals.
  LoadSampleThroughXml(core);
  // Without totals from the sample here, the zero after the failed load would prove nothing.
  ASSERT_GT(core.Summary.RecordCount(), 0);
  core.WorkbookPath = MakeFixture(p.Root(), QStringLiteral("racun_names_only"));
  p.Prompts.LogLines.clear();
  p.Prompts.BusyChanges.clear();
  EXPECT_FALSE(CmdLoadXls(core));
  EXPECT_EQ(core.Summary.RecordCount(), 0);
  EXPECT_EQ(p.Prompts.BusyChanges, (std::vector<bool>{true, false}));
  EXPECT_FALSE(p.Prompts.LogLines.join('\n').contains(QStringLiteral("DB write")));
}

// ExcelLoad reports through a message alone: "loaded" or the error text. The record count shows
// what the good load left in Racun.
TEST(Commands, DiagnosticExcelLoadReadsRacunAlone) {
  TTempProgram p;
  TKavrelCore& core = p.StartCore();
  core.WorkbookPath = MakeFixture(p.Root(), QStringLiteral("openpyxl"));
  ExcelLoad(core);
  EXPECT_EQ(p.Prompts.Messages, QStringList{QStringLiteral("loaded")});
  EXPECT_EQ(core.Catalogue.Dataset("Racun")->RecordCount, 3);
  core.WorkbookPath = MakeFixture(p.Root(), QStringLiteral("no_markers"));
  ExcelLoad(core);
  // Index 1, since "loaded" from the first call is still at index 0.
  EXPECT_EQ(p.Prompts.Messages.value(1), QStringLiteral("ERROR Loading - empty (1)"));
}

TEST(Wizard, CancelAndCancelledPickerChangeNothing) {
  TTempProgram p;
  TKavrelCore& core = p.StartCore();
  core.XmlPath = QStringLiteral("x.xml");
  core.WorkbookPath = QStringLiteral("y.xlsx");
  core.StepName = QStringLiteral("T");
  core.LogLine(QStringLiteral("keep"));
  // 2 is the third button, Odustani; -1 is the question closed without a button.
  for (int answer : {2, -1}) {
    p.Prompts.Answers = {answer};
    RunNewReportWizard(core, nullptr);
  }
  p.Prompts.Answers = {0};
  // An empty name stands for a picker closed without a choice. The single entry in Filters below
  // also shows that the two runs above opened no picker.
  p.Prompts.OpenFiles = {QString()};
  RunNewReportWizard(core, nullptr);
  EXPECT_EQ(p.Prompts.Filters, QStringList{QStringLiteral("Excel datoteke|*.xls;*.xlsx")});
  EXPECT_EQ(p.Prompts.Asked.value(0),
            QStringLiteral("Pitanje|Imate li već Excel datoteku?|Da/Ne/Odustani"));
  EXPECT_EQ(core.XmlPath, QStringLiteral("x.xml"));
  EXPECT_EQ(core.WorkbookPath, QStringLiteral("y.xlsx"));
  // A real run clears the log, so the kept line shows that the wizard stopped before that.
  EXPECT_EQ(core.Log(), QStringList{QStringLiteral("T keep")});
  EXPECT_TRUE(p.Prompts.Messages.isEmpty());
  EXPECT_TRUE(p.Prompts.BusyChanges.empty());
}

TEST(Wizard, NoHandsOverTheTemplateThenYesReadsTheSavedWorkbookTwiceAlike) {
  TTempProgram p;
  TKavrelCore& core = p.StartCore();
  // Answer 1 is "Ne": the user has no workbook yet, so the wizard loads the sample report and
  // opens a template to fill in.
  p.Prompts.Answers = {1};
  RunNewReportWizard(core, nullptr);
  EXPECT_EQ(p.Prompts.Messages.value(0),
            QStringLiteral("Popunite i spremite testni predložak (samo crvena polja) pa opet "
                           "odaberite Novi izvještaj"));
  EXPECT_EQ(core.XmlPath, core.SampleXml());
  ASSERT_EQ(p.Prompts.Opened.size(), 1);
  // The user is told where the template went, and "Da" starts the picker there.
  EXPECT_EQ(core.WorkbookPath, p.Prompts.Opened[0]);
  EXPECT_TRUE(p.Prompts.Messages.value(1).contains(QDir::toNativeSeparators(p.Prompts.Opened[0])))
      << p.Prompts.Messages.join('\n').toStdString();
  // The sample fills the tables, but no totals are shown for it: Racun has records while the
  // summary stays empty.
  EXPECT_EQ(core.Summary.RecordCount(), 0);
  EXPECT_GT(core.Catalogue.Dataset("Racun")->RecordCount, 0);
  EXPECT_EQ(p.Prompts.BusyChanges, (std::vector<bool>{true, false}));

  // The user saves the template under a name of their choice and starts again with "Da".
  const QString saved = p.Path(QStringLiteral("moj izvještaj.xlsx"));
  ASSERT_TRUE(QFile::copy(p.Prompts.Opened[0], saved));
  std::vector<std::pair<QString, std::optional<double>>> first;
  // The second run starts with the tables and totals of the first still in the core; rows added
  // instead of replaced would change the summary.
  for (int run = 0; run < 2; ++run) {
    p.Prompts.Answers = {0};
    p.Prompts.OpenFiles = {saved};
    p.Prompts.Messages.clear();
    RunNewReportWizard(core, nullptr);
    EXPECT_EQ(core.WorkbookPath, saved);
    // The sample holds one invoice not yet due: a warning, and then the next step.
    ASSERT_EQ(p.Prompts.Messages.size(), 1);
    EXPECT_TRUE(p.Prompts.Messages[0].endsWith(
        QStringLiteral("Ako su prikazani podaci točni, kliknite \"Napravi XML\"")))
        << p.Prompts.Messages[0].toStdString();
    EXPECT_EQ(kavrel::CountOf(core.CheckFindings, kavrel::Severity::Error), 0);
    EXPECT_TRUE(p.Prompts.LogLines.value(0).startsWith(QStringLiteral("XLS Load Racun")))
        << "the run log was cleared first";
    ASSERT_GE(core.Summary.RecordCount(), 9);
    if (run == 0)
      first = SummaryOf(core);
    else
      EXPECT_EQ(SummaryOf(core), first);
  }
}

TEST(Wizard, AFailingStepStillLeavesTheBusyState) {
  TTempProgram p;
  TKavrelCore& core = p.StartCore();
  // The template is built from the sample report, so removing that file makes the "Ne" branch
  // fail.
  QFile::remove(core.SampleXml());
  p.Prompts.Answers = {1};
  EXPECT_NO_THROW(RunNewReportWizard(core, nullptr));
  // The reason is said, not thrown: the sample's name is in the last message.
  EXPECT_TRUE(p.Prompts.Messages.last().contains(QStringLiteral("primjer.xml")))
      << p.Prompts.Messages.join('\n').toStdString();
  // back() on an empty vector is undefined, so the test stops here if the busy state was never
  // entered.
  ASSERT_FALSE(p.Prompts.BusyChanges.empty());
  EXPECT_FALSE(p.Prompts.BusyChanges.back());
  EXPECT_TRUE(p.Prompts.Opened.isEmpty()) << "no template without the sample";
}

}  // namespace
