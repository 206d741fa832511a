#include "app/road.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <algorithm>

#include "calc/calc.h"
#include "calc/summary.h"
#include "check/check.h"
#include "einvoice/eload.h"
#include "excel/xlsimport.h"
#include "model/core.h"
#include "model/dbwrite.h"
#include "xml/xmlreader.h"

namespace kavrel {

namespace {

void EmptySummary(TKavrelCore& core) {
  core.Summary.Reopen();
  core.SummaryChanged();
}

// A step that did not finish ends the road; the report is no longer whole, and no totals
// are shown that the database did not give.
StepResult Cut(TKavrelCore& core, const StepResult& r) {
  core.Report = ReportState::Incomplete;
  EmptySummary(core);
  core.CheckFindings.clear();
  core.Progress(0, 0);
  core.Prompts.OnCheckChanged();
  if (r.IsStopped() && r.Message.isEmpty())
    return StepResult::Stopped(QStringLiteral("Prekinuto (STOP). ") + core.NotReadyText());
  return r;
}

}  // namespace

bool SourceOf(const QString& path, ReportSource* source) {
  const QString suffix = QFileInfo(path).suffix().toLower();
  if (suffix == QLatin1String("xml")) {
    *source = ReportSource::Xml;
    return true;
  }
  if (suffix == QLatin1String("xlsx") || suffix == QLatin1String("xls")) {
    *source = ReportSource::Workbook;
    return true;
  }
  return false;
}

// Where the user finds a customer's or an invoice's line: the load kept each line's sheet row
// (or XML line), the check names the customer by its tax number and name and the invoice by its
// number: the finding gets the place of the first line with those (an invoice in several lines
// starts there), or of the customer's first line. A finding that knows only the customer's
// name (a schema finding) is placed by the name alone.
void PlaceFindings(TKavrelCore& core, Findings& findings) {
  const TEX_StringDataset* racun = core.Catalogue.Dataset(QStringLiteral("Racun"));
  if (!racun || racun->RecordCount <= 0) return;
  const int taxAt = racun->Fields.IndexOfName(QStringLiteral("K3"));
  const int nameAt = racun->Fields.IndexOfName(QStringLiteral("K4"));
  const int numberAt = racun->Fields.IndexOfName(QStringLiteral("R2"));
  if (taxAt < 0 || nameAt < 0 || numberAt < 0) return;
  const QChar sep(u'\n');
  // "K3\nK4\nR2", "K3\nK4\n", "\x01K4\nR2" and "\x01K4\n" -> the first row.
  QHash<QString, int> firstLine;
  const TEX_StringColumn& taxes = racun->Columns[static_cast<size_t>(taxAt)];
  const TEX_StringColumn& names = racun->Columns[static_cast<size_t>(nameAt)];
  const TEX_StringColumn& numbers = racun->Columns[static_cast<size_t>(numberAt)];
  const int rows = static_cast<int>(std::min({taxes.size(), names.size(), numbers.size()}));
  for (int row = rows - 1; row >= 0; --row) {  // backwards: the first row is kept
    const QString who = taxes[row].trimmed() + sep + names[row].trimmed() + sep;
    const QString byName = QChar(1) + names[row].trimmed() + sep;
    const QString number = numbers[row].trimmed();
    for (const QString& key : {who + number, who, byName + number, byName})
      firstLine.insert(key, row);
  }
  for (Finding& f : findings) {
    if (!f.Place.isEmpty()) continue;
    QString who;
    if (!f.CustomerTaxNumber.isEmpty() || !f.CustomerName.isEmpty())
      who = f.CustomerTaxNumber + sep + f.CustomerName + sep;
    if (!f.CustomerName.isEmpty() && f.CustomerTaxNumber.isEmpty())
      who = QChar(1) + f.CustomerName + sep;
    if (who.isEmpty()) continue;
    const auto it = firstLine.constFind(who + f.Invoice.trimmed());
    if (it == firstLine.constEnd()) continue;
    const int row = it.value();
    if (row < 0 || row >= static_cast<int>(racun->RowLines.size())) continue;
    const int line = racun->RowLines[static_cast<size_t>(row)];
    if (line <= 0) continue;
    f.Place = racun->SourceSheet.isEmpty()
                  ? QStringLiteral("redak %1").arg(line)
                  : QStringLiteral("%1, red %2").arg(racun->SourceSheet).arg(line);
  }
}

void RunCheck(TKavrelCore& core) {
  core.CheckFindings = CheckReport(core);
  PlaceFindings(core, core.CheckFindings);
  core.Prompts.OnCheckChanged();
}

StepResult RunRoadFromDatasets(TKavrelCore& core) {
  core.Report = ReportState::Incomplete;
  StepResult r = WriteProjectDatabase(core);
  if (!r.IsDone()) return Cut(core, r);
  r = CalculateReport(core);
  if (!r.IsDone()) return Cut(core, r);
  r = FillSummaryFromTable(core);
  if (!r.IsDone()) return Cut(core, r);
  core.Report = ReportState::Complete;
  core.Progress(0, 0);
  RunCheck(core);
  return StepResult::Done();
}

StepResult RunRoad(TKavrelCore& core, ReportSource source, const QString& path, ITreeSink* tree) {
  core.Report = ReportState::Incomplete;
  core.CheckFindings.clear();
  core.Prompts.OnCheckChanged();
  const StepResult loaded = source == ReportSource::Xml ? LoadXmlReport(core, path, tree)
                                                        : LoadWorkbook(core, path, tree);
  if (!loaded.IsDone()) {
    // Half-loaded datasets never go on to the database, and the summary must not keep
    // showing the previous report as if it were this one.
    EmptySummary(core);
    return Cut(core, loaded);
  }
  // A file without one row of the report's tables is no report: a summary of zeros would
  // pass it off as one.
  bool anyRow = false;
  for (int i = 0; i < core.Catalogue.Count() && !anyRow; ++i)
    anyRow = core.Catalogue[i].Data->RecordCount > 0;
  if (!anyRow) {
    EmptySummary(core);
    return Cut(core, StepResult::Failed(QStringLiteral("Datoteka nema podataka izvještaja "
                                                       "OPZ-STAT-1: ") +
                                        QDir::toNativeSeparators(path)));
  }
  FillSummaryFromDataset(core);
  return RunRoadFromDatasets(core);
}

StepResult RunEInvoiceRoad(TKavrelCore& core, const einv::TEInvoiceSource& source) {
  core.Report = ReportState::Incomplete;
  core.CheckFindings.clear();
  core.Prompts.OnCheckChanged();
  const StepResult loaded = einv::LoadEInvoices(core, source);
  if (!loaded.IsDone()) {
    EmptySummary(core);
    return Cut(core, loaded);
  }
  FillSummaryFromDataset(core);
  return RunRoadFromDatasets(core);
}

StepResult Recalculate(TKavrelCore& core) {
  const StepResult r = CalculateReport(core);
  if (!r.IsDone()) return Cut(core, r);
  core.Report = ReportState::Complete;
  RunCheck(core);
  return r;
}

BusyScope::BusyScope(TKavrelCore& core) : core_(core) { core_.SetBusy(true); }
BusyScope::~BusyScope() {
  core_.Progress(0, 0);
  core_.SetBusy(false);
}

}  // namespace kavrel
