// The road of a report, one function for the window, the wizard and the command line:
// load -> database write -> calculation -> summary -> pre-filing check. Each step says how it
// ended; the road stops at the first step that did not finish and leaves the report marked
// incomplete, so that nothing cut short is written or printed as if whole.
#pragma once

#include <QString>

#include "util/step_result.h"

class TKavrelCore;
class ITreeSink;
namespace kavrel::einv {
struct TEInvoiceSource;
}

namespace kavrel {

enum class ReportSource { Xml, Workbook };

// The kind of report file by its name: .xml, or .xlsx / .xls; false for anything else.
bool SourceOf(const QString& path, ReportSource* source);

// Loads path and takes the report along the whole road. On a result that is not Done the
// summary is emptied (a failed load) or kept with the report marked incomplete (a stopped
// or failed later step); the message says why in Croatian.
StepResult RunRoad(TKavrelCore& core, ReportSource source, const QString& path, ITreeSink* tree);

// The road from a folder of issued e-invoices and the period's statements (einvoice/eload.h),
// as RunRoad takes a workbook.
StepResult RunEInvoiceRoad(TKavrelCore& core, const einv::TEInvoiceSource& source);

// The road from the loaded datasets on (database write, calculation, summary, check).
StepResult RunRoadFromDatasets(TKavrelCore& core);

// The calculation again and the check, before a file is written from the database.
StepResult Recalculate(TKavrelCore& core);

// The pre-filing check of the calculated report into core.CheckFindings.
void RunCheck(TKavrelCore& core);

// The busy state (buttons off, STOP on) for as long as it lives, however the scope is left.
class BusyScope {
 public:
  explicit BusyScope(TKavrelCore& core);
  ~BusyScope();
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  TKavrelCore& core_;
};

}  // namespace kavrel
