// The road of "Pročitaj XML" on a large report: LoadXmlReport -> WriteProjectDatabase ->
// CalculateReport -> FillSummaryFromTable, with each step's wall time and the memory.
//
//   bench_road [CUSTOMERS [INVOICES_PER_CUSTOMER]]   generate a report, then run the road
//   bench_road --file REPORT.xml                     run the road on an existing report
//   --load-only (first argument)                     stop after LoadXmlReport
//   --trace (before --load-only)                     time every run-log line too
//
// Works in a temporary program folder of its own (settings copied from the build).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <cstdio>
#include <functional>

#include "benchsupport.h"
#include "calc/calc.h"
#include "calc/summary.h"
#include "db/fw_db.h"
#include "model/core.h"
#include "model/dbwrite.h"
#include "opzgen.h"
#include "util/fw_error.h"
#include "util/fw_prompts.h"
#include "xml/xmlreader.h"

namespace {

double Timed(const char* name, const std::function<void()>& step) {
  QElapsedTimer t;
  t.start();
  const double cpu0 = CpuSeconds();
  step();
  const double s = t.nsecsElapsed() / 1e9;
  std::printf("%-22s %8.2f s   cpu %6.2f s   rss %7.1f MiB   peak %7.1f MiB\n", name, s,
              CpuSeconds() - cpu0, CurrentMiB(), PeakMiB());
  std::fflush(stdout);
  return s;
}

// With --trace every run-log line is printed with the wall and CPU time since the previous
// one, so the time of each part of a step shows.
class TTracePrompts : public TStderrPrompts {
 public:
  explicit TTracePrompts(bool trace) : trace_(trace) { Restart(); }
  void OnLogLine(const QString& line) override {
    if (!trace_) return;
    const double cpu = CpuSeconds();
    std::printf("    %7.2f s  cpu %6.2f s  | %s\n", t_.nsecsElapsed() / 1e9, cpu - cpu_,
                qPrintable(line));
    Restart();
  }

 private:
  void Restart() {
    t_.start();
    cpu_ = CpuSeconds();
  }
  bool trace_;
  QElapsedTimer t_;
  double cpu_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QStringList a = app.arguments();
  const bool trace = a.size() > 1 && a[1] == QLatin1String("--trace");
  if (trace) a.removeAt(1);
  const bool loadOnly = a.size() > 1 && a[1] == QLatin1String("--load-only");
  if (loadOnly) a.removeAt(1);
  TOpzGenOptions o;
  QString input;
  if (a.size() == 3 && a[1] == QLatin1String("--file")) {
    input = QFileInfo(a[2]).absoluteFilePath();
  } else {
    if (a.size() > 1) o.Customers = a[1].toInt();
    if (a.size() > 2) o.InvoicesPerCustomer = a[2].toInt();
    if (a.size() > 3 || o.Customers < 1 || o.InvoicesPerCustomer < 1) {
      std::fprintf(stderr,
                   "usage: bench_road [--trace] [--load-only] [CUSTOMERS [INVOICES_PER_CUSTOMER]] "
                   "| [--trace] [--load-only] --file REPORT.xml\n");
      return 1;
    }
  }

  TTracePrompts prompts(trace);  // outlives the program folder, which closes the project
  TBenchProgram program("bench_road");

  try {
    if (input.isEmpty()) {
      input = program.Path(QStringLiteral("road.xml"));
      TOpzGenResult r;
      QString error;
      QElapsedTimer t;
      t.start();
      if (!GenerateOpzReport(input, o, &r, &error)) {
        std::fprintf(stderr, "bench_road: %s\n", qPrintable(error));
        return 1;
      }
      std::printf("generated %d customers, %lld invoices, %.1f MiB in %.2f s\n", o.Customers,
                  static_cast<long long>(r.Invoices), r.Bytes / (1024.0 * 1024.0),
                  t.nsecsElapsed() / 1e9);
    }
    TKavrelCore& core = program.StartCore(&prompts);
    std::printf("start                  %8s     rss %7.1f MiB   peak %7.1f MiB\n", "", CurrentMiB(),
                PeakMiB());
    double total = 0;
    total += Timed("LoadXmlReport", [&] { LoadXmlReport(core, input, nullptr); });
    if (!loadOnly) {
      total += Timed("WriteProjectDatabase", [&] { WriteProjectDatabase(core); });
      total += Timed("CalculateReport", [&] { CalculateReport(core); });
      total += Timed("FillSummaryFromTable", [&] { FillSummaryFromTable(core); });
    }
    std::printf("road total             %8.2f s   peak %7.1f MiB   database %.1f MiB\n", total,
                PeakMiB(),
                QFileInfo(core.Fw.Info.DbFolder + core.DbFileName).size() / (1024.0 * 1024.0));
    for (const TSummaryRow& r : core.Summary.Rows)
      std::printf("  %-34s %s\n", qPrintable(r.Naziv),
                  r.Vrijednost ? qPrintable(QString::number(*r.Vrijednost, 'f', 2)) : "");
  } catch (const TKavrelError& e) {
    std::fprintf(stderr, "bench_road: %s\n", qPrintable(e.Message()));
    return 1;
  }
  return 0;
}
