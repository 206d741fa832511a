#include "app/commands.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include "app/road.h"
#include "calc/calc.h"
#include "calc/summary.h"
#include "db/fw_engine.h"
#include "excel/fw_excel.h"
#include "excel/xlsimport.h"
#include "model/core.h"
#include "model/dbwrite.h"
#include "util/fw_error.h"
#include "util/fw_files.h"
#include "util/fw_utils.h"
#include "xml/writer/xmlwriter.h"
#include "xml/xmlreader.h"

namespace {

const QString kNoFile = QStringLiteral("Datoteka ne postoji!");
const QString kXmlFilter = QStringLiteral("XML datoteke|*.xml");

// The first row's value of a catalogue field, as loaded ("" when there is none).
QString FirstValue(const TKavrelCore& core, const QString& table, const QString& field) {
  TXInfo entry;
  core.Catalogue.FindTable(table, entry);
  if (!entry.Data || entry.Data->RecordCount <= 0 || !entry.Data->FieldByName(field))
    return QString();
  entry.Data->First();
  return entry.Data->GetValue(field).trimmed();
}

// What a step that failed leaves the user: why, in a box with the warning icon, the one
// place of the window that says it. An engine's text reaching here is told in Croatian,
// its English going to the run log. STOP is no error: the run log and the report's state
// ("NEPOTPUNO") say what it left.
void Tell(TKavrelCore& core, const kavrel::StepResult& r) {
  if (!r.IsFailed()) return;
  const QString shown = kavrel::EngineErrorInCroatian(r.Message);
  if (shown.isEmpty()) {
    core.Prompts.ShowProblem(r.Message);
    return;
  }
  core.LogLine(QStringLiteral("Engine: ") + r.Message);
  core.Prompts.ShowProblem(shown);
}

// The check's list before a file is written. False when the user did not choose to go on;
// *force tells whether errors are written anyway.
bool ConfirmCheck(TKavrelCore& core, bool* force) {
  *force = false;
  if (core.CheckFindings.empty()) return true;
  if (!core.Prompts.ConfirmFindings(core.CheckFindings)) {
    core.LogLine(QStringLiteral("Check: the file was not written"), true);
    return false;
  }
  *force = kavrel::CountOf(core.CheckFindings, kavrel::Severity::Error) > 0;
  return true;
}

// The writer with the check's verdict; true when a file was written. The choice to write
// despite errors is logged only once a file is written: a save dialog cancelled after it
// writes nothing.
bool WriteXml(TKavrelCore& core, bool force) {
  kavrel::Findings schema;
  const kavrel::StepResult r = GenerateXmlReport(core, force, &schema);
  // Forced, a document that fails the schema is written all the same.
  const bool written = r.IsDone() || (force && r.IsFailed() && !schema.empty());
  if (!written) Tell(core, r);
  if (written && force)
    core.LogLine(QStringLiteral("Check: written with errors at the user's choice"), true);
  return written;
}

// The commands read the report only after the busy state is on; a file the user named
// that is not there is said at once.
bool RequireFile(TKavrelCore& core, const QString& path) {
  if (kavrel::FileUsable(path)) return true;
  core.Prompts.ShowProblem(kNoFile);
  return false;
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

void CmdLoadXml(TKavrelCore& core, ITreeSink* tree) {
  if (!RequireFile(core, core.XmlPath)) return;
  kavrel::StepResult r;
  {
    const kavrel::BusyScope busy(core);
    r = kavrel::RunRoad(core, kavrel::ReportSource::Xml, core.XmlPath, tree);
  }
  // The box comes once the buttons are back: the user reads it over a window at rest.
  Tell(core, r);
}

void CmdAdminLoadXml(TKavrelCore& core, ITreeSink* tree) {
  const kavrel::StepResult r = LoadXmlReport(core, core.XmlPath, tree);
  FillSummaryFromDataset(core);
  Tell(core, r);
}

void CmdGenXml(TKavrelCore& core, ITreeSink* tree) {
  // A report cut short is refused with the reason; before any load the command does nothing.
  if (core.Report == kavrel::ReportState::Incomplete) {
    core.Prompts.ShowProblem(core.NotReadyText());
    return;
  }
  if (!core.NotReadyText().isEmpty()) return;
  const QString path =
      core.Prompts.PickSaveFileAt(kXmlFilter, QStringLiteral("xml"), SuggestedXmlPath(core));
  if (path.isEmpty()) return;
  core.LastSaveFolder = QFileInfo(path).absolutePath();
  core.XmlOutPath = path;
  core.Prompts.OnPathsChanged();
  const kavrel::BusyScope busy(core);
  if (tree) tree->Clear();
  // STOP ends the command: a file from a half-calculated report would look whole, and
  // reading the written file back would clear the run log that says what STOP did.
  const kavrel::StepResult calculated = kavrel::Recalculate(core);
  if (!calculated.IsDone()) {
    if (calculated.IsStopped()) core.LogLine(QStringLiteral("STOP: no XML file written"));
    Tell(core, calculated);
    return;
  }
  bool force = false;
  if (!ConfirmCheck(core, &force)) return;
  // A failed write may leave an older file under that name: reading it back would show it
  // as the new one and clear the log that says what went wrong.
  if (!WriteXml(core, force) || core.StopRequested) return;
  // The read-back starts a new run log; the writer's lines stay above it, and the last
  // line says where the file went.
  const QStringList written = core.Log();
  if (QFileInfo::exists(core.XmlOutPath)) {
    const kavrel::StepResult r = LoadXmlReport(core, core.XmlOutPath, tree);
    if (r.IsDone()) FillSummaryFromDataset(core);
  }
  const QStringList readBack = core.Log();
  core.ClearLog();
  for (const QString& line : written + readBack) core.LogLine(line, true);
  core.LogLine(QStringLiteral("Spremljeno: ") + QDir::toNativeSeparators(core.XmlOutPath), true);
}

void CmdGenXmlSimple(TKavrelCore& core, const std::function<void(const QString&)>& showViewer) {
  const QString notReady = core.NotReadyText();
  if (!notReady.isEmpty()) {
    core.ShowMessage(notReady);
    return;
  }
  bool force = false;
  if (!ConfirmCheck(core, &force)) return;
  const QString path =
      core.Prompts.PickSaveFileAt(kXmlFilter, QStringLiteral("xml"), SuggestedXmlPath(core));
  if (path.isEmpty()) return;
  core.LastSaveFolder = QFileInfo(path).absolutePath();
  core.XmlOutPath = path;
  core.Prompts.OnPathsChanged();
  if (!WriteXml(core, force)) return;
  if (QFileInfo::exists(core.XmlOutPath) && showViewer) showViewer(core.XmlOutPath);
}

void CmdAdminGenXml(TKavrelCore& core) { Tell(core, GenerateXmlReport(core)); }
void CmdAdminCalc(TKavrelCore& core) { Tell(core, CalculateReport(core)); }
void CmdAdminDb(TKavrelCore& core) { Tell(core, WriteProjectDatabase(core)); }

void CmdValidate(TKavrelCore& core) {
  if (!RequireFile(core, core.XmlPath)) return;
  ValidateXmlFile(core, core.XmlPath);
}

// The step ends at its next safe point; the busy state ends with the command, not here.
void CmdStop(TKavrelCore& core) { core.StopRequested = true; }

// Workbooks ------------------------------------------------------------------------------

bool CmdLoadXls(TKavrelCore& core, ITreeSink* tree) {
  if (!RequireFile(core, core.WorkbookPath)) return false;
  kavrel::StepResult r;
  {
    const kavrel::BusyScope busy(core);
    r = kavrel::RunRoad(core, kavrel::ReportSource::Workbook, core.WorkbookPath, tree);
  }
  Tell(core, r);
  return r.IsDone();
}

void CmdEditXls(TKavrelCore& core, ITreeSink* tree) {
  WriteWorkbook(core, true);
  if (!kavrel::FileUsable(core.EditedWorkbook)) return;
  core.WorkbookPath = core.EditedWorkbook;
  core.Prompts.OnPathsChanged();
  CmdLoadXls(core, tree);
}

void CmdAdminXlsPaste(TKavrelCore& core) { WriteWorkbook(core, true); }

void CmdAdminXlsLoad(TKavrelCore& core, ITreeSink* tree) {
  const kavrel::StepResult r = LoadWorkbook(core, core.WorkbookPath, tree);
  FillSummaryFromDataset(core);
  Tell(core, r);
}

void ExcelLoad(TKavrelCore& core) {
  core.Catalogue.SetModeAll(kavrel::ConversionMode::ReadWorkbook);
  TXInfo entry;
  core.Catalogue.FindTable(QStringLiteral("Racun"), entry);
  if (!entry.Data) return;
  const TCurrentTable current(core, core.Catalogue.IndexOf(QStringLiteral("Racun")));
  QString text;
  {
    TFW_Excel excel;
    if (excel.Open(core.WorkbookPath)) {
      excel.SetVisible(false);
      excel.FlattenLineBreaks = true;
      excel.ActivateSheet(entry.SheetIndex);
      const QString address = excel.FindAddress(QStringLiteral("[Racun]"));
      if (!address.isEmpty()) {
        excel.SelectRange(address);
        excel.MoveDown(1);
        if (!entry.Vertical) excel.MoveDown(1);
        excel.SelectBlock();
        excel.CopySelection();
        text = excel.ClipboardText();
        excel.SelectRange(QStringLiteral("A1"));
        excel.CopySelection();
      }
      excel.Quit();
    }
  }
  const bool loaded = entry.Data->LoadText(text, entry.Vertical, false);
  core.CurrentTable = -1;  // the message box below waits, and the table is done
  core.ShowMessage(loaded ? QStringLiteral("loaded") : entry.Data->ErrorText);
}

bool WriteTemplateWorkbookFrom(TKavrelCore& core, const QString& xmlFile, const QString& path,
                               QString* error) {
  auto fail = [&](const QString& why) {
    if (error) *error = why;
    return false;
  };
  if (!kavrel::FileUsable(xmlFile))
    return fail(kNoFile + QStringLiteral(" (") + xmlFile + QStringLiteral(")"));
  try {
    if (const kavrel::StepResult r = LoadXmlReport(core, xmlFile, nullptr); !r.IsDone())
      return fail(r.Message);
    core.StepName = QStringLiteral("XLS Paste");
    core.Catalogue.SetModeAll(kavrel::ConversionMode::WriteWorkbook);
    TFW_ExcelApp excel{QString()};
    if (!excel.ErrorText.isEmpty()) return fail(excel.ErrorText);
    BuildReportWorkbook(core, *excel.App);
    excel.App->SaveAs(path);
  } catch (const TKavrelError& e) {
    return fail(e.Message());
  } catch (const std::exception& e) {
    return fail(QString::fromUtf8(e.what()));
  }
  return true;
}

bool WriteTemplateWorkbook(TKavrelCore& core, const QString& path, QString* error) {
  return WriteTemplateWorkbookFrom(core, core.SampleXml(), path, error);
}
