#include "app/commands.h"

#include <QFileInfo>

#include "calc/calc.h"
#include "calc/summary.h"
#include "model/core.h"
#include "model/dbwrite.h"
#include "xml/writer/xmlwriter.h"
#include "xml/xmlreader.h"

namespace {
const QString kNoFile = QStringLiteral("Datoteka ne postoji!");
const QString kXmlFilter = QStringLiteral("XML datoteke|*.xml");
const QString kNotReady = QStringLiteral("Prvo pripremite podatke sa \"Novi izvještaj\"");
}  // namespace

bool InputFileUsable(const QString& path) {
  if (path.trimmed().isEmpty()) return false;
  const QFileInfo fi(path);
  return fi.exists() && fi.isFile() && fi.isReadable();
}

void RunBusy(TKavrelCore& core, const std::function<void()>& f) {
  core.SetBusy(true);
  try {
    f();
  } catch (...) {
    core.SetBusy(false);
    throw;
  }
  core.SetBusy(false);
}

bool SummaryReady(const TKavrelCore& core) {
  return core.Summary.IsOpen() && core.Summary.RecordCount() >= 7;
}

void CmdLoadXml(TKavrelCore& core, ITreeSink* tree) {
  if (!InputFileUsable(core.Edit1)) {
    core.ShowMessage(kNoFile);
    return;
  }
  RunBusy(core, [&] {
    LoadXmlReport(core, core.Edit1, tree);
    WriteProjectDatabase(core);
    if (CalculateReport(core).IsDone()) {
      FillSummaryFromTable(core);
    } else {
      // No totals are shown that the calculation did not give.
      core.Summary.Reopen();
      core.SummaryChanged();
    }
  });
}

void CmdAdminLoadXml(TKavrelCore& core, ITreeSink* tree) { LoadXmlReport(core, core.Edit1, tree); }

void CmdGenXml(TKavrelCore& core, ITreeSink* tree) {
  if (!SummaryReady(core)) return;
  const QString path = core.Prompts.PickSaveFile(kXmlFilter, QStringLiteral("xml"));
  if (path.isEmpty()) return;
  core.Edit3 = path;
  core.Prompts.OnPathsChanged();
  RunBusy(core, [&] {
    if (tree) tree->Clear();
    const kavrel::StepResult calc = CalculateReport(core);
    // STOP ends the command: a file from a half-calculated report would look whole, and
    // reading the written file back would clear the run log that says what STOP did.
    if (calc.IsFailed()) return;
    if (calc.IsStopped() || core.StopRequested) {
      core.LogLine(QStringLiteral("STOP: no XML file written"));
      return;
    }
    // A failed write may leave an older file under that name: reading it back would show it
    // as the new one and clear the log that says what went wrong.
    if (!GenerateXmlReport(core) || core.StopRequested) return;
    if (QFileInfo::exists(core.Edit3)) LoadXmlReport(core, core.Edit3, tree);
  });
}

void CmdGenXmlSimple(TKavrelCore& core, const std::function<void(const QString&)>& showViewer) {
  if (!SummaryReady(core)) {
    core.ShowMessage(kNotReady);
    return;
  }
  const QString path = core.Prompts.PickSaveFile(kXmlFilter, QStringLiteral("xml"));
  if (path.isEmpty()) return;
  core.Edit3 = path;
  core.Prompts.OnPathsChanged();
  if (!GenerateXmlReport(core)) {
    core.ShowMessage(QStringLiteral("Greška!"));
    return;
  }
  if (QFileInfo::exists(core.Edit3) && showViewer) showViewer(core.Edit3);
}

void CmdAdminGenXml(TKavrelCore& core) { GenerateXmlReport(core); }
void CmdAdminCalc(TKavrelCore& core) { CalculateReport(core); }
void CmdAdminDb(TKavrelCore& core) { WriteProjectDatabase(core); }

void CmdValidate(TKavrelCore& core) {
  if (!InputFileUsable(core.Edit1)) {
    core.ShowMessage(kNoFile);
    return;
  }
  ValidateXmlFile(core, core.Edit1);
}

void CmdStop(TKavrelCore& core) {
  core.StopRequested = true;
  core.SetBusy(false);
}

void CmdAdminStop(TKavrelCore& core) { core.StopRequested = true; }
