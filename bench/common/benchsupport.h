// What the benchmarks share: figures of the process, a throw-away program folder and a
// generated report.
#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

#include "db/fw_db.h"
#include "util/fw_prompts.h"

class TKavrelCore;

// User plus system time of the process: the machine may be shared, so the wall time alone
// says little.
double CpuSeconds();
double PeakMiB();
double CurrentMiB();

// A program folder inside a temporary directory: the build's settings file and the given
// files (relative to the program folder) copied into it, and `localappdata` pointing
// beside it, so that a benchmark never touches the user's data. A folder that cannot be
// made ends the process with a message naming the benchmark: there is nothing to measure.
class TBenchProgram {
 public:
  explicit TBenchProgram(const char* benchName, const QStringList& files = {});
  // Closes the project the framework has open.
  ~TBenchProgram();
  TBenchProgram(const TBenchProgram&) = delete;
  TBenchProgram& operator=(const TBenchProgram&) = delete;

  // A path inside the temporary directory, for inputs and outputs.
  QString Path(const QString& name) const;
  // The framework over this folder; prompts default to standard error.
  TFW_Framework& StartFramework(IPrompts* prompts = nullptr);
  // The framework and a core started as the window starts it.
  TKavrelCore& StartCore(IPrompts* prompts = nullptr);

 private:
  QTemporaryDir tmp_;
  TStderrPrompts stderrPrompts_;
  IPrompts* prompts_ = &stderrPrompts_;
  TFW_Framework fw_;
  bool started_ = false;
  std::unique_ptr<TKavrelCore> core_;
};

// A report filled straight into the datasets (as a load would leave them): every header
// section and `customers` customers of `perCustomer` invoice lines each, those of the road
// benchmark's generator (kinds of tax numbers mixed, OIBs with their check digit, some
// invoices in several lines). Names hold "&" and Croatian letters so that escaping and text
// handling are part of what is measured.
void FillGeneratedReport(TKavrelCore& core, int customers, int perCustomer);

// "[customers] [invoices per customer]" from the command line (defaults as given); false after
// the usage on standard error when either is no positive number. extra names further arguments.
bool ParseBenchSize(int argc, char** argv, const char* benchName, int* customers, int* perCustomer,
                    const char* extra = "");
// The program folder's files the XML writer needs: the template table and the schema.
QStringList WriterFiles();
// FillGeneratedReport, the DB write and the calculation: the report as a load and the
// calculation leave it.
void PrepareCalculatedReport(TKavrelCore& core, int customers, int perCustomer);
