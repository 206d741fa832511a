// The new-report wizard: with a filled workbook it runs the whole import; without one it
// hands the user a template built from the sample report.
#include <QStringList>

#include "calc/calc.h"
#include "calc/summary.h"
#include "excel/xlsimport.h"
#include "model/core.h"
#include "model/dbwrite.h"
#include "xml/xmlreader.h"

namespace {

void EmptySummary(TKavrelCore& core) {
  core.Summary.Reopen();
  core.SummaryChanged();
}

// Runs f in the busy state and leaves it on every path.
template <typename F>
auto Busy(TKavrelCore& core, F&& f) {
  core.SetBusy(true);
  try {
    if constexpr (std::is_void_v<decltype(f())>) {
      f();
      core.SetBusy(false);
    } else {
      auto r = f();
      core.SetBusy(false);
      return r;
    }
  } catch (...) {
    core.SetBusy(false);
    throw;
  }
}

}  // namespace

void RunNewReportWizard(TKavrelCore& core, ITreeSink* tree) {
  const int answer =
      core.Prompts.Ask(QStringLiteral("Pitanje"), QStringLiteral("Imate li već Excel datoteku?"),
                       {QStringLiteral("Da"), QStringLiteral("Ne"), QStringLiteral("Odustani")});
  if (answer == 0) {
    const QString file =
        core.Prompts.PickOpenFile(QStringLiteral("Excel datoteke|*.xls;*.xlsx"), core.Edit2);
    if (file.isEmpty()) return;
    core.Edit2 = file;
    core.Prompts.OnPathsChanged();
    EmptySummary(core);
    core.ClearLog();
    const bool loaded = Busy(core, [&] {
      if (!LoadWorkbook(core, core.Edit2, tree)) return false;
      if (!WriteProjectDatabase(core).IsDone()) return false;  // it has said why
      CalculateReport(core);
      return true;
    });
    // A workbook that could not be read leaves the summary empty, not showing the
    // previous report as this one; the run log says what happened.
    if (loaded)
      FillSummaryFromTable(core);
    else
      EmptySummary(core);
    core.ShowMessage(QStringLiteral("Ako su prikazani podaci točni, kliknite \"Napravi XML\""));
  } else if (answer == 1) {
    core.ShowMessage(
        QStringLiteral("Popunite i spremite testni predložak (samo crvena polja) pa opet odaberite "
                       "Novi izvještaj"));
    core.Edit1 = core.SampleXml();
    core.Edit2 = core.SampleWorkbook();
    core.Prompts.OnPathsChanged();
    EmptySummary(core);
    core.ClearLog();
    Busy(core, [&] { LoadXmlReport(core, core.Edit1, tree); });
    WriteWorkbook(core, false);
    EmptySummary(core);
  }
}
