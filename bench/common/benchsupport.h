// What the benchmarks share: figures of the process, a throw-away program folder and a
// generated report.
#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class TKavrelCore;

// User plus system time of the process: the machine may be shared, so the wall time alone
// says little.
double CpuSeconds();
double PeakMiB();
double CurrentMiB();

// A program folder inside a temporary directory: the build's settings file and the given
// files (relative to the program folder) copied into it, and `localappdata` pointing
// beside it, so that a benchmark never touches the user's data.
class TBenchProgram {
 public:
  explicit TBenchProgram(const QStringList& files = {});
  // Empty when the folder is ready, else what went wrong.
  QString Error;
  // The program's path for TFW_Framework::Init.
  QString ProgramFile() const;
  // A path inside the temporary directory, for inputs and outputs.
  QString Path(const QString& name) const;

 private:
  QTemporaryDir tmp_;
};

// A report filled straight into the datasets (as a load would leave them): every header
// section and `customers` customers of `perCustomer` invoices each. Names hold "&" and
// Croatian letters so that escaping and text handling are part of what is measured.
void FillGeneratedReport(TKavrelCore& core, int customers, int perCustomer);
