// Times the calculation and the summary fill on a generated report.
//   kavrel_calc_bench [customers (20000)] [invoices per customer (5)]
// Prints the time of each step and the peak memory of the process.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "benchsupport.h"
#include "calc/calc.h"
#include "calc/summary.h"
#include "db/fw_db.h"
#include "model/core.h"
#include "model/dbwrite.h"
#include "util/fw_utils.h"

// Runs the four steps once each on a fresh program folder and ends with 1 on bad arguments or an
// unexpected summary.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  int customers = 20000;
  int perCustomer = 5;
  if (!ParseBenchSize(argc, argv, "kavrel_calc_bench", &customers, &perCustomer)) return 1;

  TBenchProgram program("kavrel_calc_bench");
  TKavrelCore& core = program.StartCore();

  std::printf("customers %d, invoices %d\n", customers, customers * perCustomer);
  std::printf("%-15s %10s %10s\n", "step", "wall ms", "cpu ms");
  QElapsedTimer t;
  // Wall time is read before the second CPU reading. CPU time sums all threads of the process, so
  // a step that works in parallel can show more CPU than wall time.
  auto step = [&](const char* name, const std::function<void()>& f) {
    const double cpu = CpuSeconds();
    t.start();
    f();
    std::printf("%-15s %10lld %10.0f\n", name, static_cast<long long>(t.elapsed()),
                (CpuSeconds() - cpu) * 1000);
  };
  // The order of the steps matters: the rows filled here are what the DB write stores, and the
  // calculation and the summary follow from that.
  step("fill datasets", [&] { FillGeneratedReport(core, customers, perCustomer); });
  step("DB write", [&] { WriteProjectDatabase(core); });
  step("DB calculate", [&] { CalculateReport(core); });
  step("summary", [&] { FillSummaryFromTable(core); });
  std::printf("peak memory     %10.1f MiB\n", PeakMiB());
  // A summary row without a value prints as 0.00, the same as a real zero.
  for (const TSummaryRow& row : core.Summary.Rows)
    std::printf("%s\t%.2f\n", row.Naziv.toUtf8().constData(), row.Vrijednost.value_or(0.0));
  // The exit code doubles as a small check: a summary without exactly nine rows counts as a failed
  // run.
  return core.Summary.RecordCount() == 9 ? 0 : 1;
}
