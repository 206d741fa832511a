#include "excel/xlsimport.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <map>

#include "excel/fw_excel.h"
#include "model/core.h"
#include "model/loadfindings.h"
#include "util/fw_error.h"
#include "util/fw_files.h"
#include "util/fw_utils.h"
#include "xml/xmlreader.h"

namespace {

const QString kStepPaste = QStringLiteral("XLS Paste");
const QString kStepLoad = QStringLiteral("XLS Load");
const QString kSeparator = QStringLiteral("-------------");
const QString kEditInfo = QStringLiteral(
    "Ako želite nakon izmjene odmah učitati podatke, \r\n"
    "spremite Excel datoteku ali ga nemojte zatvoriti");
const QString kNotSaved = QStringLiteral("Zatvorili ste Excel ili ga niste spremili.");

QByteArray FileHash(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return QByteArray();
  QCryptographicHash h(QCryptographicHash::Sha256);
  h.addData(&f);
  return h.result();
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

// Why a workbook could not be opened, for the user.
QString OpenFailure(const QString& errorText) {
  if (errorText.contains(QLatin1String("not a spreadsheet workbook")))
    return QStringLiteral("Datoteka nije Excel radna bilježnica (.xlsx ili .xls)");
  QString why = errorText;
  if (why.startsWith(QLatin1String("App (2):")) || why.startsWith(QLatin1String("App (1):")))
    why = why.mid(8);
  return QStringLiteral("Radna bilježnica se ne može pročitati: ") + why.trimmed();
}

// The dataset's reason a block could not be loaded, for the user.
QString LoadFailure(const QString& errorText) {
  if (errorText.contains(QLatin1String("empty (2)")))
    return QStringLiteral("ispod imena polja nema nijednog retka");
  if (errorText.contains(QLatin1String("field name"))) return QStringLiteral("nedostaje ime polja");
  return QStringLiteral("blok je prazan");
}

// A formula saved without its result shows nothing anyone typed: its cell goes to the
// dataset empty, and the user is told to save the workbook in a spreadsheet program that
// stores results. Row tables: line 0 of the block holds the names; one-field-per-line
// tables: column 0 does.
void MarkFormulasWithoutValues(const TSheet& sheet, const TRange& block, bool vertical,
                               TEX_StringDataset& data) {
  for (auto it = sheet.Rows.lower_bound(block.Row1);
       it != sheet.Rows.end() && it->first <= block.Row2; ++it) {
    for (const auto& [col, cell] : it->second.Cells) {
      if (!cell.NoCachedValue || col < block.Col1 || col > block.Col2) continue;
      const int r = it->first;
      const TCell* nameCell = vertical ? sheet.Find(r, block.Col1) : sheet.Find(block.Row1, col);
      const int record = vertical ? col - block.Col1 - 1 : r - block.Row1 - 1;
      const int field = nameCell ? data.Fields.IndexOfName(TrimControl(ShownText(*nameCell))) : -1;
      if (field < 0 || record < 0 || record >= data.RecordCount) continue;
      // The conversion's own complaint about the formula's text says less than this.
      std::erase_if(data.Issues,
                    [&](const TValueIssue& i) { return i.Row == record && i.Field == field; });
      data.Columns[field][record].clear();
      TValueIssue issue;
      issue.Row = record;
      issue.Field = field;
      issue.Kind = TIssueKind::FormulaWithoutValue;
      issue.Value = cell.Text;
      issue.Line = r + 1;
      data.Issues.push_back(std::move(issue));
    }
  }
}

// Rows of the block the spreadsheet hides but that hold values: a ledger filtered down to
// its unpaid invoices still has the others in it, and the load reads them all. One warning
// naming the rows (ten, then how many more).
void MarkHiddenRows(const TSheet& sheet, const TRange& block, TEX_StringDataset& data) {
  std::vector<int> rows;
  for (auto it = sheet.HiddenRows.lower_bound(block.Row1);
       it != sheet.HiddenRows.end() && *it <= block.Row2; ++it) {
    const auto row = sheet.Rows.find(*it);
    if (row == sheet.Rows.end()) continue;
    for (const auto& [col, cell] : row->second.Cells)
      if (col >= block.Col1 && col <= block.Col2 && cell.Filled()) {
        rows.push_back(*it + 1);
        break;
      }
  }
  if (rows.empty()) return;
  constexpr size_t kShown = 10;
  QStringList shown;
  for (size_t i = 0; i < rows.size() && i < kShown; ++i) shown << QString::number(rows[i]);
  QString read = (rows.size() == 1 ? QStringLiteral("redak ") : QStringLiteral("redovi ")) +
                 shown.join(QStringLiteral(", "));
  if (rows.size() > kShown) read += QStringLiteral(" i još %1").arg(rows.size() - kShown);
  TValueIssue issue;
  issue.Row = -1;
  issue.Field = -1;
  issue.Kind = TIssueKind::HiddenRows;
  issue.Read = read;
  issue.Line = rows.front();
  data.Issues.push_back(std::move(issue));
}

}  // namespace

// The columns of the template's Racun block the report needs; R5 is the calculation's.
const char* const kRacunColumns[] = {"K2", "K3", "K4", "R2", "R3", "R4", "R6", "R7", "R9"};

TValueIssue ColumnIssue(TIssueKind kind, int field, const QString& value, int col, int sheetRow) {
  TValueIssue issue;
  issue.Row = -1;
  issue.Field = field;
  issue.Kind = kind;
  issue.Value = value;
  issue.Read = col >= 0 ? ColumnName(col) : QString();
  issue.Line = sheetRow + 1;
  return issue;
}

// A table's marker once more (a ledger split over two sheets, a block copied below the
// first): only the first block is read, so every other one is an error at its marker.
void MarkRepeatedMarkers(const TSpreadsheetApp& app, const QString& marker, int sheet,
                         const TRange& first, TEX_StringDataset& data) {
  const QString firstPlace = QStringLiteral("%1, red %2").arg(data.SourceSheet).arg(first.Row1 + 1);
  for (const TSpreadsheetApp::TCellPlace& p : app.FindEvery(marker)) {
    if (p.Sheet == sheet && p.Row == first.Row1 && p.Col == first.Col1) continue;
    TValueIssue i;
    i.Row = -1;
    i.Field = -1;
    i.Kind = TIssueKind::RepeatedMarker;
    i.Value = marker;
    i.Read = firstPlace;
    i.Sheet = app.Book.Sheets[p.Sheet - 1].Name;
    i.Line = p.Row + 1;
    data.Issues.push_back(std::move(i));
  }
}

// The names say which column or line holds which field; the load drops what no name places.
// A field of the template without its column would leave every invoice's value empty
// (a whole column of VAT read as 0), so it is an error; a column or line the load could not
// place is a warning.
void MarkUnplacedColumns(const TSheet& sheet, const TRange& block, bool vertical,
                         TEX_StringDataset& data) {
  auto nameAt = [&](int row, int col) {
    const TCell* c = sheet.Find(row, col);
    return c ? TrimControl(ShownText(*c)) : QString();
  };
  // Where each field's name stands; a name given twice is read from its last place only,
  // so the others are named (an error: which one holds the right values is not known).
  std::map<int, QStringList> places;
  auto repeated = [&](TIssueKind kind, int firstLine) {
    for (const auto& [field, at] : places)
      if (at.size() > 1) {
        TValueIssue issue = ColumnIssue(kind, -1, data.Fields[field]->Name, -1, firstLine);
        issue.Read = at.join(QStringLiteral(", "));
        data.Issues.push_back(std::move(issue));
      }
  };
  if (vertical) {
    int firstLine = -1;
    for (int r = block.Row1; r <= block.Row2; ++r) {
      const QString name = nameAt(r, block.Col1);
      if (name.isEmpty()) continue;
      const int field = data.Fields.IndexOfName(name);
      if (field < 0) {
        data.Issues.push_back(ColumnIssue(TIssueKind::UnknownName, -1, name, block.Col1, r));
        continue;
      }
      if (!places[field].isEmpty() && firstLine < 0) firstLine = r;
      places[field] << QString::number(r + 1);
    }
    repeated(TIssueKind::RepeatedName, firstLine);
    return;
  }
  std::vector<bool> placed(data.Fields.Count(), false);
  for (int col = block.Col1; col <= block.Col2; ++col) {
    const QString name = nameAt(block.Row1, col);
    if (name.isEmpty()) {
      bool values = false;
      for (int r = block.Row1 + 1; r <= block.Row2 && !values; ++r)
        values = !nameAt(r, col).isEmpty();
      if (values)
        data.Issues.push_back(
            ColumnIssue(TIssueKind::UnnamedColumn, -1, QString(), col, block.Row1));
      continue;
    }
    const int field = data.Fields.IndexOfName(name);
    if (field < 0) {
      data.Issues.push_back(ColumnIssue(TIssueKind::UnknownColumn, -1, name, col, block.Row1));
    } else {
      placed[field] = true;
      places[field] << ColumnName(col);
    }
  }
  repeated(TIssueKind::RepeatedColumn, block.Row1);
  if (data.Name != QLatin1String("Racun")) return;
  for (const char* code : kRacunColumns) {
    const int field = data.Fields.IndexOfName(QLatin1String(code));
    if (field >= 0 && !placed[field])
      data.Issues.push_back(
          ColumnIssue(TIssueKind::MissingColumn, field, QString(), -1, block.Row1));
  }
}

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

QString WriteWorkbook(TKavrelCore& core, bool editMode) {
  core.StepName = kStepPaste;
  // A cycle that stops early must not leave the previous cycle's workbook to be read as
  // this one's.
  if (editMode) core.EditedWorkbook.clear();
  core.Catalogue.SetModeAll(kavrel::ConversionMode::WriteWorkbook);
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
    return QString();
  }
  if (editMode) core.ShowMessage(kEditInfo, QStringLiteral("Informacija"));
  QByteArray handedOver;
  const QString path = HandOver(core, *excel.App, &handedOver);
  if (!editMode) return path;       // the workbook is the user's now
  if (path.isEmpty()) return path;  // nothing was handed over, so nothing can come back
  const int answer = core.Prompts.Ask(QStringLiteral("Pitanje"), QStringLiteral("Učitam podatke?"),
                                      {QStringLiteral("Da"), QStringLiteral("Ne")});
  // The spreadsheet's "ActiveWorkbook.FullName" names a file only once the user saved it.
  if (kavrel::FileUsable(path) && FileHash(path) != handedOver) core.EditedWorkbook = path;
  excel.App.reset();
  if (answer == 0) {
    if (!kavrel::FileUsable(core.EditedWorkbook)) {
      core.EditedWorkbook.clear();
      core.ShowMessage(kNotSaved);
    }
  } else {
    core.EditedWorkbook.clear();
  }
  return path;
}

kavrel::StepResult LoadWorkbook(TKavrelCore& core, const QString& file, ITreeSink* tree) {
  core.StepName = kStepLoad;
  if (tree) tree->Clear();
  core.LoadFindings.clear();
  core.Catalogue.FileFindings.clear();
  core.Catalogue.SetModeAll(kavrel::ConversionMode::ReadWorkbook);
  // A click before the load belongs to the step before it.
  const bool stopBefore = core.StopRequested;
  TFW_Excel excel;
  if (!excel.Open(file)) {
    core.LogLine(QStringLiteral("Error starting Excel: [") + excel.ErrorText + QStringLiteral("]"));
    return kavrel::StepResult::Failed(OpenFailure(excel.ErrorText));
  }
  excel.SetVisible(false);
  // Every cell of a block must stay one cell on its way through the copied text.
  excel.FlattenLineBreaks = true;
  int found = 0;
  QStringList missing;
  for (int i = 0; i < core.Catalogue.Count(); ++i) {
    const TXInfo& e = core.Catalogue[i];
    if (!e.FromSheet) continue;
    TEX_StringDataset& data = *e.Data;
    if (!stopBefore && core.StopRequested) {
      // The tables not read yet are empty, not the previous report's.
      for (int k = i; k < core.Catalogue.Count(); ++k)
        if (core.Catalogue[k].FromSheet) core.Catalogue[k].Data->ClearRows();
      core.LogLine(
          QStringLiteral("STOP: the load ended early, the tables hold only what was read"));
      excel.Quit();
      CollectLoadFindings(core.Catalogue, core.LoadFindings);
      return kavrel::StepResult::Stopped(
          QStringLiteral("Učitavanje je prekinuto kod tablice %1.").arg(e.Name));
    }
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
      missing << e.Name;
      continue;
    }
    ++found;
    excel.SelectRange(address);
    const int markerSheet = excel.App().ActiveSheetNumber();
    const TRange markerCell = excel.App().Selection();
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
      // The names row down to the last row with a filled cell under the names. The
      // spreadsheet's End rule down the first column would end the block at an invoice
      // whose first cell was left empty, its current region at an empty row, and drop the
      // invoices below either without a word; a block with no rows still gives the names
      // row alone. Empty rows inside the block are skipped by the load. The names row
      // goes on past an empty cell too: the columns after it hold fields as well.
      excel.MoveUp(1);
      excel.SelectToRight();
      excel.App().ExtendRightToLastFilled();
      excel.App().ExtendDownToLastFilled();
    }
    excel.SetClipboardText(QString());
    excel.CopySelection();
    const QString text = excel.ClipboardText();
    core.Catalogue.SetModeAll(kavrel::ConversionMode::ReadWorkbook);
    // Line i of the copied text is the block's sheet row + i: the place the user is told.
    const TRange block = excel.App().Selection();
    data.SourceSheet = excel.App().ActiveSheet().Name;
    data.SourceFirstLine = block.Row1 + 1;
    // The copy flattened every cell already: no quoted line breaks are left to join.
    const bool loaded = data.LoadText(text, e.Vertical, false, /*sheetBlock=*/true);
    data.SourceFirstLine = 0;
    if (!loaded) {
      core.LogLine(data.ErrorText);
      excel.SelectRange(QStringLiteral("A1"));
      excel.CopySelection();
      excel.Quit();
      CollectLoadFindings(core.Catalogue, core.LoadFindings);
      return kavrel::StepResult::Failed(
          QStringLiteral("Tablica %1 (%2, red %3) se ne može učitati: %4")
              .arg(e.Name, data.SourceSheet)
              .arg(block.Row1 + 1)
              .arg(LoadFailure(data.ErrorText)));
    }
    MarkFormulasWithoutValues(excel.App().ActiveSheet(), block, e.Vertical, data);
    MarkUnplacedColumns(excel.App().ActiveSheet(), block, e.Vertical, data);
    MarkRepeatedMarkers(excel.App(), marker, markerSheet, markerCell, data);
    MarkHiddenRows(excel.App().ActiveSheet(), block, data);
    core.LogAppend(QStringLiteral(" ") + QString::number(data.RecordCount));
    LogRaw(core, data.ErrorText);
    LogRaw(core, data.Log);
  }
  excel.SelectRange(QStringLiteral("A1"));
  excel.CopySelection();
  excel.Quit();
  if (found == 0) core.LogLine(QStringLiteral("No table markers found in the workbook"));
  core.LogLine(kSeparator);
  CollectLoadFindings(core.Catalogue, core.LoadFindings);
  if (found == 0)
    return kavrel::StepResult::Failed(
        QStringLiteral("U radnoj bilježnici nema oznaka tablica ([Racun], [Zaglavlje], ...)"));
  if (missing.contains(QStringLiteral("Racun")))
    return kavrel::StepResult::Failed(
        QStringLiteral("U radnoj bilježnici nema oznake tablice Racun"));
  return kavrel::StepResult::Done();
}
