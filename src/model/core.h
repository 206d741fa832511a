// The UI-free core: the state that the steps share (catalogue, step name, stop request,
// current table, run log, status text, summary buffer, path fields) and the run-log
// operations. TFormMain owns one and puts widgets over it; the command line owns one too.
// Steps live in their own modules as free functions taking the core.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "db/fw_db.h"
#include "model/catalogue.h"
#include "util/finding.h"
#include "util/fw_clock.h"
#include "util/fw_prompts.h"
#include "util/step_result.h"

struct TSummaryRow {
  QString Naziv;                     // at most 50 characters
  std::optional<double> Vrijednost;  // empty when there is no value
  bool IsCount = false;              // a whole number (invoices, customers), not an amount
  // An amount exactly, in whole cents (Vrijednost is its nearest double, which rounds an
  // amount of 16 digits and more): what the grid and the command line print.
  std::optional<qint64> Cents;
};

// The summary buffer (bufTijeloBuf): defined once, emptied by closing and reopening.
class TSummaryBuffer {
 public:
  void Define() {
    defined_ = true;
    open_ = true;
    Rows.clear();
  }
  void Reopen() {
    if (defined_) {
      open_ = true;
      Rows.clear();
    }
  }
  bool IsOpen() const { return open_; }
  int RecordCount() const { return static_cast<int>(Rows.size()); }
  void Append(const QString& naziv, std::optional<double> v, bool isCount = false) {
    Rows.push_back({naziv.left(50), v, isCount, std::nullopt});
  }
  void AppendCents(const QString& naziv, std::optional<qint64> cents) {
    std::optional<double> v;
    if (cents) v = static_cast<double>(*cents) / 100;
    Rows.push_back({naziv.left(50), v, false, cents});
  }
  std::vector<TSummaryRow> Rows;

 private:
  bool defined_ = false;
  bool open_ = false;
};

class TKavrelCore;

// Names the table whose progress the status timer shows for as long as it lives, and none
// again afterwards, however the step is left.
class TCurrentTable {
 public:
  TCurrentTable(TKavrelCore& core, int index);
  ~TCurrentTable();
  TCurrentTable(const TCurrentTable&) = delete;
  TCurrentTable& operator=(const TCurrentTable&) = delete;

 private:
  TKavrelCore& core_;
};

class TKavrelCore {
 public:
  TKavrelCore(TFW_Framework& fw, IPrompts& prompts);

  TFW_Framework& Fw;
  IPrompts& Prompts;
  TCatalogue Catalogue;
  int& KupacIndex = Catalogue.KupacIndex;
  int CurrentTable = -1;
  bool StopRequested = false;
  QString StepName;
  QString DbFileName = QStringLiteral("VAV_IVEV_1.FDB");
  TSummaryBuffer Summary;
  TEventPump Pump;
  // What the last load refused or changed, with the place the user finds it; the
  // pre-filing check reports these first.
  kavrel::Findings LoadFindings;
  // Whether the report in the project database is whole (set by the road).
  kavrel::ReportState Report = kavrel::ReportState::None;
  // The last pre-filing check: load findings first, then the rules and the schema.
  kavrel::Findings CheckFindings;
  // The document that check built and validated (empty when it built none).
  QByteArray CheckedDocument;

  // The path fields of the window: the XML report, the workbook, the written XML file.
  QString XmlPath;
  QString WorkbookPath;
  QString XmlOutPath;
  QString EditedWorkbook;
  // The folder the user last saved a report file to (the save dialog starts there).
  QString LastSaveFolder;

  // Run log.
  const QStringList& Log() const { return log_; }
  void LogLine(const QString& text, bool raw = false);
  void LogAppend(const QString& text);
  void ClearLog();
  // Status bar text.
  void SetStatus(const QString& text);
  const QString& Status() const { return status_; }
  void SetBusy(bool busy) { Prompts.OnBusy(busy); }
  // Lets the window process pending events when ~50 ms have passed.
  void ProcessPending() { Pump.Tick(); }
  void ShowMessage(const QString& text, const QString& caption = QString()) {
    Prompts.ShowMessage(text, caption);
  }
  void SummaryChanged() { Prompts.OnSummaryChanged(); }
  // The one readiness rule of printing and of writing the XML file: a report has been read
  // or computed, and nothing cut it short. Empty when ready, else what the user reads.
  QString NotReadyText() const;
  // Progress of the running step (done of total); total 0 ends it.
  void Progress(qint64 done, qint64 total) { Prompts.OnProgress(done, total); }

  // The sample paths: AppFolder + data/primjer.xml and data/primjer.xlsx.
  QString SampleXml() const;
  QString SampleWorkbook() const;

  // Start-up of the window's state: old project database deleted, system format
  // applied, catalogue ready, sample paths, summary defined.
  void StartUp();

 private:
  QStringList log_;
  QString status_;
};
