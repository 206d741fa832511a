// The new-report wizard: with a filled workbook it takes it along the whole road; without
// one it hands the user a template built from the sample report and says where it is.
#include <QDir>
#include <QStringList>

#include "app/commands.h"
#include "app/counttext.h"
#include "app/road.h"
#include "excel/xlsimport.h"
#include "model/core.h"
#include "xml/xmlreader.h"

namespace {

void EmptySummary(TKavrelCore& core) {
  core.Summary.Reopen();
  core.SummaryChanged();
}

// After a whole report: what the check found decides the next step the user is told.
void TellNextStep(TKavrelCore& core) {
  const int errors = kavrel::CountOf(core.CheckFindings, kavrel::Severity::Error);
  const int warnings = kavrel::CountOf(core.CheckFindings, kavrel::Severity::Warning);
  if (errors > 0) {
    core.Prompts.ShowProblem(
        QStringLiteral("Provjera je našla %1 i %2. Porezna uprava ne bi "
                       "primila ovakav izvještaj.\nPopis otvara gumb \"Provjera\" na dnu "
                       "prozora; ispravite radnu bilježnicu i opet odaberite Novi izvještaj.")
            .arg(kavrel::ErrorsText(errors), kavrel::WarningsText(warnings)));
    return;
  }
  QString text = QStringLiteral("Ako su prikazani podaci točni, kliknite \"Napravi XML\"");
  if (warnings > 0)
    text = QStringLiteral(
               "Provjera je našla %1 (popis otvara gumb \"Provjera\" na "
               "dnu prozora).\n")
               .arg(kavrel::WarningsText(warnings)) +
           text;
  core.ShowMessage(text);
}

}  // namespace

void RunNewReportWizard(TKavrelCore& core, ITreeSink* tree) {
  const int answer =
      core.Prompts.Ask(QStringLiteral("Pitanje"), QStringLiteral("Imate li već Excel datoteku?"),
                       {QStringLiteral("Da"), QStringLiteral("Ne"), QStringLiteral("Odustani")});
  if (answer == 0) {
    // The dialog starts where the template was handed over, or at the last workbook.
    const QString file =
        core.Prompts.PickOpenFile(QStringLiteral("Excel datoteke|*.xls;*.xlsx"), core.WorkbookPath);
    if (file.isEmpty()) return;
    core.WorkbookPath = file;
    core.Prompts.OnPathsChanged();
    EmptySummary(core);
    core.ClearLog();
    kavrel::StepResult r;
    {
      const kavrel::BusyScope busy(core);
      r = kavrel::RunRoad(core, kavrel::ReportSource::Workbook, core.WorkbookPath, tree);
    }
    // "Napravi XML" is the next step only after a load that succeeded.
    if (r.IsFailed())
      core.Prompts.ShowProblem(r.Message);
    else if (r.IsDone())
      TellNextStep(core);
  } else if (answer == 1) {
    core.ShowMessage(
        QStringLiteral("Popunite i spremite testni predložak (samo crvena polja) pa opet odaberite "
                       "Novi izvještaj"));
    core.XmlPath = core.SampleXml();
    core.WorkbookPath = core.SampleWorkbook();
    core.Prompts.OnPathsChanged();
    EmptySummary(core);
    core.ClearLog();
    kavrel::StepResult loaded;
    {
      const kavrel::BusyScope busy(core);
      loaded = LoadXmlReport(core, core.XmlPath, tree);
    }
    if (!loaded.IsDone()) {
      core.Prompts.ShowProblem(loaded.Message);
      EmptySummary(core);
      return;
    }
    const QString handedOver = WriteWorkbook(core, false);
    EmptySummary(core);
    if (handedOver.isEmpty()) return;  // the hand-over said why
    core.WorkbookPath = handedOver;
    core.Prompts.OnPathsChanged();
    core.ShowMessage(
        QStringLiteral("Predložak je spremljen u %1 i otvoren u programu za tablice. Popunite "
                       "crvena polja, spremite radnu bilježnicu pod svojim imenom i opet "
                       "odaberite Novi izvještaj, pa \"Da\": izbornik datoteka otvorit će se u "
                       "toj mapi.")
            .arg(QDir::toNativeSeparators(handedOver)));
  }
}
