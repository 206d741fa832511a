// Times the pre-filing check on a generated report (written to the database and calculated
// first, as the program does before it checks).
//   kavrel_check_bench [customers (20000)] [invoices per customer (5)]
// Prints the whole check and its parts: the document built in memory (its reads also give
// the rules their customers and invoices; the writer writes this document afterwards), the
// rules (the rest of their read included) and the schema. Goal: 100,000 invoices checked in
// at most 1 s.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>

#include "benchsupport.h"
#include "calc/calc.h"
#include "check/check.h"
#include "db/fw_db.h"
#include "model/core.h"
#include "model/dbwrite.h"
#include "util/fw_error.h"
#include "xml/schema/schemacheck.h"
#include "xml/writer/xmlwriter.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  int customers = 20000;
  int perCustomer = 5;
  if (!ParseBenchSize(argc, argv, "kavrel_check_bench", &customers, &perCustomer)) return 1;
  TBenchProgram program("kavrel_check_bench", WriterFiles());
  TKavrelCore& core = program.StartCore();

  QElapsedTimer t;
  t.start();
  PrepareCalculatedReport(core, customers, perCustomer);
  const qint64 prepareMs = t.restart();
  if (getenv("EXP_RULES")) {
    QByteArray x;
    kavrel::TCheckData dd;
    BuildXmlDocument(core, x, &dd);
    QString er;
    kavrel::LoadCheckHeader(core, dd, &er);
    for (int i = 0; i < 10; ++i) {
      QElapsedTimer b;
      b.start();
      kavrel::CheckRules(dd);
      std::printf("EXP rules %lld ms\n", (long long)b.elapsed());
    }
    return 0;
  }

  try {
    // The whole check, twice: the first run also parses the schema once for the process.
    const double cpu0 = CpuSeconds();
    kavrel::Findings found = kavrel::CheckReport(core);
    const qint64 firstMs = t.restart();
    found = kavrel::CheckReport(core);
    const qint64 checkMs = t.restart();
    const double cpu = CpuSeconds() - cpu0;

    // Its parts.
    double c = CpuSeconds();
    auto cpuPart = [&c] {
      const double now = CpuSeconds();
      const double part = (now - c) * 1000;
      c = now;
      return part;
    };
    QByteArray xml;
    kavrel::TCheckData data;
    BuildXmlDocument(core, xml, &data);
    const qint64 buildMs = t.restart();
    const double buildCpu = cpuPart();
    QString error;
    if (!kavrel::LoadCheckHeader(core, data, &error))
      std::fprintf(stderr, "%s\n", qPrintable(error));
    const qint64 loadMs = t.restart();
    const double loadCpu = cpuPart();
    const kavrel::Findings rules = kavrel::CheckRules(data);
    const qint64 rulesMs = t.restart();
    const double rulesCpu = cpuPart();
    const kavrel::Findings schema =
        kavrel::CheckDocumentAgainstSchema(xml, kavrel::SchemaFileIn(core.Fw.Info.AppFolder));
    const qint64 schemaMs = t.restart();
    const double schemaCpu = cpuPart();

    std::printf("customers %d, invoices %d, document %lld KiB\n", customers,
                customers * perCustomer, static_cast<long long>(xml.size() / 1024));
    std::printf("prepare (DB write, calculate) %8lld ms\n", static_cast<long long>(prepareMs));
    std::printf("check, first run              %8lld ms\n", static_cast<long long>(firstMs));
    std::printf("check                         %8lld ms  (goal <= 1000 ms for 100,000 invoices)\n",
                static_cast<long long>(checkMs));
    std::printf(
        "check beyond the document     %8lld ms  (the document is the one the writer then "
        "writes: the check's own cost)\n",
        static_cast<long long>(checkMs - buildMs));
    std::printf("parts, each alone:\n");
    std::printf("  document, customers, invoices %6lld ms  (cpu %.0f ms)\n",
                static_cast<long long>(buildMs), buildCpu);
    std::printf("  rules: header read          %8lld ms  (cpu %.0f ms)\n",
                static_cast<long long>(loadMs), loadCpu);
    std::printf("  rules                       %8lld ms  (cpu %.0f ms)\n",
                static_cast<long long>(rulesMs), rulesCpu);
    std::printf(
        "  schema                      %8lld ms  (cpu %.0f ms; in the check beside the "
        "document)\n",
        static_cast<long long>(schemaMs), schemaCpu);
    std::printf("cpu of both runs              %8.0f ms (this process; the engine is embedded)\n",
                cpu * 1000);
    std::printf("findings %zu (errors %d), rules %zu, schema %zu\n", found.size(),
                kavrel::CountOf(found, kavrel::Severity::Error), rules.size(), schema.size());
    std::printf("peak memory                   %8.1f MiB\n", PeakMiB());
    for (size_t i = 0; i < found.size() && i < 5; ++i)
      std::printf("  %s\n", qPrintable(kavrel::FindingLine(found[i])));
  } catch (const TKavrelError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
