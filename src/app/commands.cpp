#include "app/commands.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include "calc/calc.h"
#include "calc/summary.h"
#include "model/core.h"
#include "model/dbwrite.h"
#include "util/fw_utils.h"
#include "xml/writer/xmlwriter.h"
#include "xml/xmlreader.h"

namespace {
const QString kNoFile = QStringLiteral("Datoteka ne postoji!");
const QString kXmlFilter = QStringLiteral("XML datoteke|*.xml");
const QString kNotReady = QStringLiteral("Prvo pripremite podatke sa \"Novi izvještaj\"");
// The first row's value of a catalogue field, as loaded ("" when there is none).
QString FirstValue(const TKavrelCore& core, const QString& table, const QString& field) {
  TXInfo entry;
  core.Catalogue.FindTable(table, entry);
  if (!entry.Data || entry.Data->RecordCount <= 0 || !entry.Data->FieldByName(field))
    return QString();
  entry.Data->First();
  return entry.Data->GetValue(field).trimmed();
}

}  // namespace

QString SuggestedXmlPath(const TKavrelCore& core) {
  QString folder = core.LastSaveFolder;
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
    folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = QDir::homePath();
  }
  QString oib = FirstValue(core, QStringLiteral("PorezniObveznik"), QStringLiteral("OIB"));
  oib.remove(QLatin1Char('\''));
  QString day = FirstValue(core, QStringLiteral("Zaglavlje"), QStringLiteral("NaDan"));
  if (IsLocalDate(day)) day = LocalDateToSql(day);
  // Only what every file system takes: a tax number or date typed oddly must not make a path.
  static const QRegularExpression kUnsafe(QStringLiteral("[^A-Za-z0-9._-]"));
  oib.replace(kUnsafe, QStringLiteral("_"));
  day.replace(kUnsafe, QStringLiteral("_"));
  QString name = QStringLiteral("OPZ-STAT-1");
  for (const QString& part : {oib.left(20), day.left(10)})
    if (!part.isEmpty()) name += QLatin1Char('_') + part;
  return QDir(folder).filePath(name + QStringLiteral(".xml"));
}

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
    if (CalculateReport(core).IsDone()) FillSummaryFromTable(core);
  });
}

void CmdAdminLoadXml(TKavrelCore& core, ITreeSink* tree) { LoadXmlReport(core, core.Edit1, tree); }

void CmdGenXml(TKavrelCore& core, ITreeSink* tree) {
  if (!SummaryReady(core)) return;
  const QString path =
      core.Prompts.PickSaveFileAt(kXmlFilter, QStringLiteral("xml"), SuggestedXmlPath(core));
  if (path.isEmpty()) return;
  core.LastSaveFolder = QFileInfo(path).absolutePath();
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
    const kavrel::StepResult result = GenerateXmlReport(core);
    if (result.IsFailed()) core.ShowMessage(result.Message);
    if (!result.IsDone() || core.StopRequested) return;
    // The read-back starts a new run log; the writer's lines stay above it, and the last
    // line says where the file went.
    const QStringList written = core.Log();
    if (QFileInfo::exists(core.Edit3)) LoadXmlReport(core, core.Edit3, tree);
    const QStringList readBack = core.Log();
    core.ClearLog();
    for (const QString& line : written + readBack) core.LogLine(line, true);
    core.LogLine(QStringLiteral("Spremljeno: ") + QDir::toNativeSeparators(core.Edit3), true);
  });
}

void CmdGenXmlSimple(TKavrelCore& core, const std::function<void(const QString&)>& showViewer) {
  if (!SummaryReady(core)) {
    core.ShowMessage(kNotReady);
    return;
  }
  const QString path =
      core.Prompts.PickSaveFileAt(kXmlFilter, QStringLiteral("xml"), SuggestedXmlPath(core));
  if (path.isEmpty()) return;
  core.LastSaveFolder = QFileInfo(path).absolutePath();
  core.Edit3 = path;
  core.Prompts.OnPathsChanged();
  const kavrel::StepResult written = GenerateXmlReport(core);
  if (!written.IsDone()) {
    core.ShowMessage(written.Message.isEmpty() ? QStringLiteral("Greška!") : written.Message);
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
