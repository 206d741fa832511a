// Times the XML writer on a generated report (written to the database and calculated
// first, as the program does before it writes).
//   kavrel_xmlwrite_bench [customers (20000)] [invoices per customer (5)]
// Prints the time of each step, the size of the file and the peak memory of the process.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <cstdio>
#include <cstdlib>

#include "benchsupport.h"
#include "calc/calc.h"
#include "db/fw_db.h"
#include "model/core.h"
#include "model/dbwrite.h"
#include "util/fw_error.h"
#include "util/fw_utils.h"
#include "xml/writer/xmlwriter.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  int customers = 20000;
  int perCustomer = 5;
  if (!ParseBenchSize(argc, argv, "kavrel_xmlwrite_bench", &customers, &perCustomer)) return 1;

  // The writer checks its document against the schema of the program folder.
  TBenchProgram program("kavrel_xmlwrite_bench", WriterFiles());
  TKavrelCore& core = program.StartCore();
  core.XmlOutPath = program.Path(QStringLiteral("report.xml"));

  QElapsedTimer t;
  t.start();
  PrepareCalculatedReport(core, customers, perCustomer);
  const qint64 prepareMs = t.restart();
  bool ok = false;
  try {
    const kavrel::StepResult r = GenerateXmlReport(core);
    ok = r.IsDone();
    if (!ok) std::fprintf(stderr, "%s\n", qPrintable(r.Message));
  } catch (const TKavrelError& e) {
    std::fprintf(stderr, "%s\n", e.what());
  }
  const qint64 writeMs = t.elapsed();
  const qint64 bytes = QFileInfo(core.XmlOutPath).size();

  std::printf("customers %d, invoices %d\n", customers, customers * perCustomer);
  std::printf("prepare (DB write, calculate) %8lld ms\n", static_cast<long long>(prepareMs));
  std::printf("Gen XML                       %8lld ms  (goal <= 5000 ms for 20000 x 5)\n",
              static_cast<long long>(writeMs));
  std::printf("file                          %8lld KiB\n", static_cast<long long>(bytes / 1024));
  std::printf("peak memory                   %8.1f MiB\n", PeakMiB());
  return ok ? 0 : 1;
}
