// Times the printed report of a generated report written as PDF (what `kavrel report INPUT
// --pdf OUT.pdf` does after the calculation): the five queries and the layout, then the
// pages. Goal: 10,000 invoices in at most 10 s.
//   kavrel_print_bench [customers (1000)] [invoices per customer (10)] [out.pdf]
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>

#include "benchsupport.h"
#include "calc/calc.h"
#include "calc/summary.h"
#include "db/fw_db.h"
#include "model/core.h"
#include "model/dbwrite.h"
#include "print/printreport.h"
#include "util/fw_utils.h"

int main(int argc, char** argv) {
  // The platform is chosen when QGuiApplication is constructed, so the variable has to be set
  // before that. A value already in the environment is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  int customers = 1000;
  int perCustomer = 10;
  if (!ParseBenchSize(argc, argv, "kavrel_print_bench", &customers, &perCustomer, " [out.pdf]"))
    return 1;

  TBenchProgram program("kavrel_print_bench", {QStringLiteral("reports/rep1.lrf")});
  TKavrelCore& core = program.StartCore();

  QElapsedTimer t;
  t.start();
  PrepareCalculatedReport(core, customers, perCustomer);
  FillSummaryFromTable(core);
  // restart() returns the time so far and begins again at zero, so each figure covers its own step
  // alone.
  const qint64 setupMs = t.restart();

  // PrepareReport fills data and WriteReportPdfFile draws from it. The split lets queries and
  // layout be timed apart from the pages.
  TReportData data;
  if (!PrepareReport(core, data).IsDone()) return 1;
  const qint64 prepareMs = t.restart();
  // The third argument is made absolute against the current directory. Without it the PDF goes
  // into the benchmark's own program folder.
  const QString pdf = argc > 3 ? QFileInfo(QString::fromLocal8Bit(argv[3])).absoluteFilePath()
                               : program.Path(QStringLiteral("report.pdf"));
  QString error;
  int pages = 0;
  if (!WriteReportPdfFile(data, pdf, &error, &pages)) {
    std::fprintf(stderr, "%s\n", error.toUtf8().constData());
    return 1;
  }
  const qint64 renderMs = t.elapsed();

  std::printf("customers %d, invoices %d\n", customers, customers * perCustomer);
  std::printf("setup (DB write, calculation)   %8lld ms\n", static_cast<long long>(setupMs));
  std::printf("queries and layout               %8lld ms\n", static_cast<long long>(prepareMs));
  std::printf("pages and PDF                    %8lld ms\n", static_cast<long long>(renderMs));
  // The total leaves out the setup time, since the goal covers printing only. A missed goal shows
  // in the figures alone: the exit code is still 0.
  std::printf("printed report total             %8lld ms (goal 10000 ms)\n",
              static_cast<long long>(prepareMs + renderMs));
  std::printf("pages %d, PDF %lld KiB, peak memory %.1f MiB\n", pages,
              static_cast<long long>(QFileInfo(pdf).size() / 1024), PeakMiB());
  return 0;
}
