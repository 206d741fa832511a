#include "excel/xlsimport.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "calc/calc.h"
#include "calc/summary.h"
#include "excel/fw_excel.h"
#include "model/core.h"
#include "model/dbwrite.h"
#include "util/fw_error.h"
#include "xml/xmlreader.h"

namespace {

const QString kStepPaste = QStringLiteral("XLS Paste");
const QString kStepLoad = QStringLiteral("XLS Load");
const QString kSeparator = QStringLiteral("-------------");
const QString kNoFile = QStringLiteral("Datoteka ne postoji!");
const QString kEditInfo = QStringLiteral(
    "Ako želite nakon izmjene odmah učitati podatke, \r\n"
    "spremite Excel datoteku ali ga nemojte zatvoriti");
const QString kNotSaved = QStringLiteral("Zatvorili ste Excel ili ga niste spremili.");

bool FileUsable(const QString& path) {
  if (path.trimmed().isEmpty()) return false;
  const QFileInfo fi(path);
  return fi.exists() && fi.isFile();
}

QByteArray FileHash(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return QByteArray();
  QCryptographicHash h(QCryptographicHash::Sha256);
  h.addData(&f);
  return h.result();
}

void EmptySummary(TKavrelCore& core) {
  core.Summary.Reopen();
  core.SummaryChanged();
}

// Collected messages of a dataset, one raw log line each.
void LogRaw(TKavrelCore& core, const QString& text) {
  if (text.isEmpty()) return;
  for (const QString& line : text.split(QStringLiteral("\r\n"))) core.LogLine(line, true);
}

// "Visible := true": the workbook saved in the temporary folder and opened in the
// desktop's spreadsheet program. The saved file's path, or empty (after a message) when
// it could not be saved or opened.
// handedOver gets the content's hash as saved, before the user can touch it.
QString HandOver(TKavrelCore& core, TSpreadsheetApp& app, QByteArray* handedOver = nullptr) {
  const QString path = HandOverFileName(core);
  try {
    app.SaveAs(path);
  } catch (const TKavrelError& e) {
    core.ShowMessage(e.Message());
    return QString();
  }
  if (handedOver) *handedOver = FileHash(path);
  app.Visible = true;
  if (!core.Prompts.OpenInDesktop(core.Fw.Info.SpreadsheetCommand, path)) {
    core.ShowMessage(QStringLiteral("Ne mogu otvoriti datoteku %1 naredbom \"%2\".")
                         .arg(QDir::toNativeSeparators(path), core.Fw.Info.SpreadsheetCommand));
    return QString();
  }
  return path;
}

// The import part of "Pročitaj Excel" once the file is known to exist.
bool ImportWorkbook(TKavrelCore& core, const QString& file, ITreeSink* tree) {
  if (!LoadWorkbook(core, file, tree)) {
    // Nothing goes on to the database: the datasets may be half loaded, and the summary
    // must not keep showing the previous report as if it were this one.
    EmptySummary(core);
    return false;
  }
  // Without its database (it has said why) there is nothing to calculate.
  if (!WriteProjectDatabase(core).IsDone()) {
    EmptySummary(core);
    return true;
  }
  CalculateReport(core);
  FillSummaryFromTable(core);
  return true;
}

}  // namespace

QString ReportBlockText(TEX_StringDataset& data, bool fieldPerLine) {
  return data.GetText(fieldPerLine, false, &TSpreadsheetApp::QuotedCell);
}

QString HandOverFileName(TKavrelCore& core) {
  QString folder = core.Fw.Info.TempFolder;
  if (folder.isEmpty()) folder = QDir::tempPath();
  QDir().mkpath(folder);
  const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HHmmss"));
  const QDir dir(folder);
  QString path = dir.filePath(QStringLiteral("OPZ-STAT-1 %1.xlsx").arg(stamp));
  for (int n = 2; QFileInfo::exists(path); ++n)
    path = dir.filePath(QStringLiteral("OPZ-STAT-1 %1 (%2).xlsx").arg(stamp).arg(n));
  return path;
}

void BuildReportWorkbook(TKavrelCore& core, TSpreadsheetApp& app) {
  app.Visible = false;
  app.DisplayAlerts = false;
  while (app.SheetCount() < 3) app.AddSheet();
  app.SetSheetName(1, QStringLiteral("Podaci"));
  app.SetSheetName(2, QStringLiteral("Racuni"));
  app.SetSheetName(3, QStringLiteral("Kupci"));
  for (int i = 0; i < core.Catalogue.Count(); ++i) {
    const TXInfo& e = core.Catalogue[i];
    TEX_StringDataset& data = *e.Data;
    core.LogLine(e.Name);
    // The dataset's text, with a value that holds a tab or a line break quoted so that
    // the paste keeps it in one cell instead of moving every cell after it.
    app.Clipboard = ReportBlockText(data, e.Vertical);
    app.ActivateSheet(e.SheetIndex);
    const QString start = e.StartCell.trimmed();
    app.SelectAddress(start);
    app.Paste();
    app.SelectAddress(start);
    app.SetBold(true);
    if (e.Vertical) {
      for (const auto& f : data.Fields) {
        if (f->Flags & cfNotInText) continue;
        app.OffsetSelection(1, 0);
        if (f->UserField) app.SetColorIndex(kColorIndexUserField);
      }
    } else {
      app.OffsetSelection(1, 0);
      for (const auto& f : data.Fields) {
        if (f->Flags & cfNotInText) continue;
        if (f->UserField) app.SetColorIndex(kColorIndexUserField);
        app.OffsetSelection(0, 1);
      }
    }
    core.LogAppend(QStringLiteral(" ") + QString::number(data.RecordCount));
    app.SelectAddress(QStringLiteral("A1"));
    if (!e.Vertical)
      for (int c = 1; c <= data.Fields.Count(); ++c) app.AutoFitColumn(c);
  }
  core.LogLine(kSeparator);
  app.ActivateSheet(1);
  app.AutoFitColumn(1);
  app.AutoFitColumn(2);
}

void WriteWorkbook(TKavrelCore& core, bool editMode) {
  core.StepName = kStepPaste;
  // A cycle that stops early must not leave the previous cycle's workbook to be read as
  // this one's.
  if (editMode) core.EditedWorkbook.clear();
  core.Catalogue.SetModeAll(2);
  TFW_ExcelApp excel{QString()};
  if (!excel.ErrorText.isEmpty()) throw TKavrelError(excel.ErrorText);
  try {
    BuildReportWorkbook(core, *excel.App);
  } catch (const std::exception& e) {
    // The building step has no message box of its own; the run log says why it stopped.
    const QString why = dynamic_cast<const TKavrelError*>(&e)
                            ? static_cast<const TKavrelError&>(e).Message()
                            : QString::fromUtf8(e.what());
    core.LogLine(QStringLiteral("Error: ") + why);
    return;
  }
  if (editMode) core.ShowMessage(kEditInfo, QStringLiteral("Informacija"));
  QByteArray handedOver;
  const QString path = HandOver(core, *excel.App, &handedOver);
  if (!editMode) return;       // the workbook is the user's now
  if (path.isEmpty()) return;  // nothing was handed over, so nothing can come back
  const int answer = core.Prompts.Ask(QStringLiteral("Pitanje"), QStringLiteral("Učitam podatke?"),
                                      {QStringLiteral("Da"), QStringLiteral("Ne")});
  // The spreadsheet's "ActiveWorkbook.FullName" names a file only once the user saved it.
  if (FileUsable(path) && FileHash(path) != handedOver) core.EditedWorkbook = path;
  excel.App.reset();
  if (answer == 0) {
    if (!FileUsable(core.EditedWorkbook)) {
      core.EditedWorkbook.clear();
      core.ShowMessage(kNotSaved);
    }
  } else {
    core.EditedWorkbook.clear();
  }
}

bool LoadWorkbook(TKavrelCore& core, const QString& file, ITreeSink* tree) {
  core.StepName = kStepLoad;
  if (tree) tree->Clear();
  core.Catalogue.SetModeAll(3);
  TFW_Excel excel;
  if (!excel.Open(file)) {
    core.LogLine(QStringLiteral("Error starting Excel: [") + excel.ErrorText + QStringLiteral("]"));
    return false;
  }
  excel.SetVisible(false);
  // Every cell of a block must stay one cell on its way through the copied text.
  excel.FlattenLineBreaks = true;
  int found = 0;
  for (int i = 0; i < core.Catalogue.Count(); ++i) {
    const TXInfo& e = core.Catalogue[i];
    if (!e.FromSheet) continue;
    TEX_StringDataset& data = *e.Data;
    core.LogLine(e.Name);
    const TCurrentTable current(core, i);
    core.SetStatus(e.Name);
    excel.ActivateSheet(e.SheetIndex);
    const QString marker = QStringLiteral("[") + e.Name + QStringLiteral("]");
    QString address = excel.FindAddress(marker);
    // A workbook whose sheets were moved or deleted still has its blocks: look on the
    // other sheets before giving the table up.
    for (int s = 1; address.isEmpty() && s <= excel.App().SheetCount(); ++s)
      if (s != e.SheetIndex && excel.ActivateSheet(s)) address = excel.FindAddress(marker);
    if (address.isEmpty()) {
      // A table the workbook does not have is empty, not the previous report's.
      data.ClearRows();
      continue;
    }
    ++found;
    excel.SelectRange(address);
    excel.MoveDown(1);
    if (!e.Vertical) excel.MoveDown(1);
    excel.MoveDown(1);
    if (e.Vertical) {
      const bool firstEmpty = excel.GetActiveCell().Text.isEmpty();
      excel.MoveUp(1);
      if (firstEmpty)
        excel.SelectToRight();
      else
        excel.SelectBlock();
    } else {
      // The names row and every row below it with a filled cell under the names. The
      // spreadsheet's End rule down the first column would end the block at an invoice
      // whose first cell was left empty and drop the invoices below it; a block with no
      // rows still gives the names row alone.
      excel.MoveUp(1);
      excel.SelectToRight();
      excel.App().ExtendDownToRegion();
    }
    excel.SetClipboardText(QString());
    excel.CopySelection();
    const QString text = excel.ClipboardText();
    core.Catalogue.SetModeAll(3);
    // The copy flattened every cell already: no quoted line breaks are left to join.
    const bool loaded = data.LoadText(text, e.Vertical, false);
    if (!loaded) {
      core.LogLine(data.ErrorText);
      excel.SelectRange(QStringLiteral("A1"));
      excel.CopySelection();
      excel.Quit();
      return false;
    }
    core.LogAppend(QStringLiteral(" ") + QString::number(data.RecordCount));
    LogRaw(core, data.ErrorText);
    LogRaw(core, data.Log);
  }
  excel.SelectRange(QStringLiteral("A1"));
  excel.CopySelection();
  excel.Quit();
  if (found == 0) core.LogLine(QStringLiteral("No table markers found in the workbook"));
  core.LogLine(kSeparator);
  FillSummaryFromDataset(core);
  return found > 0;
}

void ExcelLoad(TKavrelCore& core) {
  core.Catalogue.SetModeAll(3);
  TXInfo entry;
  core.Catalogue.FindTable(QStringLiteral("Racun"), entry);
  if (!entry.Data) return;
  const TCurrentTable current(core, core.Catalogue.IndexOf(QStringLiteral("Racun")));
  QString text;
  {
    TFW_Excel excel;
    if (excel.Open(core.Edit2)) {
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

bool CmdLoadXls(TKavrelCore& core, ITreeSink* tree) {
  if (!FileUsable(core.Edit2)) {
    core.ShowMessage(kNoFile);
    return false;
  }
  core.SetBusy(true);
  bool ok = false;
  try {
    ok = ImportWorkbook(core, core.Edit2, tree);
  } catch (...) {
    core.SetBusy(false);
    throw;
  }
  core.SetBusy(false);
  return ok;
}

void CmdEditXls(TKavrelCore& core, ITreeSink* tree) {
  WriteWorkbook(core, true);
  if (!FileUsable(core.EditedWorkbook)) return;
  core.Edit2 = core.EditedWorkbook;
  core.Prompts.OnPathsChanged();
  CmdLoadXls(core, tree);
}

void CmdAdminXlsPaste(TKavrelCore& core) { WriteWorkbook(core, true); }

void CmdAdminXlsLoad(TKavrelCore& core, ITreeSink* tree) { LoadWorkbook(core, core.Edit2, tree); }

bool WriteTemplateWorkbookFrom(TKavrelCore& core, const QString& xmlFile, const QString& path,
                               QString* error) {
  auto fail = [&](const QString& why) {
    if (error) *error = why;
    return false;
  };
  if (!FileUsable(xmlFile))
    return fail(kNoFile + QStringLiteral(" (") + xmlFile + QStringLiteral(")"));
  try {
    LoadXmlReport(core, xmlFile, nullptr);
    core.StepName = kStepPaste;
    core.Catalogue.SetModeAll(2);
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
