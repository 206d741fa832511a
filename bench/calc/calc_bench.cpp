// Times the calculation and the summary fill on a generated report.
//   kavrel_calc_bench [customers (20000)] [invoices per customer (5)]
// Prints the time of each step and the peak memory of the process.
#include <sys/resource.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "calc/calc.h"
#include "calc/summary.h"
#include "db/fw_db.h"
#include "model/core.h"
#include "model/dbwrite.h"
#include "util/fw_utils.h"

namespace {

// User plus system time of the process, in milliseconds: the machine may be shared, so the
// wall time alone says little.
long long CpuMs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000LL +
         (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000;
}

long PeakKiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

void Fill(TKavrelCore& core, int customers, int perCustomer) {
  core.Catalogue.SetModeAll(3);
  TEX_StringDataset& z = *core.Catalogue.Dataset(QStringLiteral("Zaglavlje"));
  z.AppendRow();
  z.SetValue(QStringLiteral("NaDan"), QStringLiteral("31.3.2024"), false);
  z.SetValue(QStringLiteral("NisuNaplaceniDo"), QStringLiteral("31.3.2024"), false);
  TEX_StringDataset& r = *core.Catalogue.Dataset(QStringLiteral("Racun"));
  for (int c = 1; c <= customers; ++c) {
    const QString k3 = QStringLiteral("%1").arg(10000000000LL + c);
    const QString name = QStringLiteral("Kupac %1 d.o.o.").arg(c);
    for (int i = 1; i <= perCustomer; ++i) {
      r.AppendRow();
      r.SetValue(QStringLiteral("K2"), QStringLiteral("1"), false);
      r.SetValue(QStringLiteral("K3"), k3, false);
      r.SetValue(QStringLiteral("K4"), name, false);
      r.SetValue(QStringLiteral("R2"), QStringLiteral("%1/1/1").arg(i), false);
      r.SetValue(QStringLiteral("R3"), QStringLiteral("%1.1.2024").arg(i % 28 + 1), false);
      r.SetValue(QStringLiteral("R4"), QStringLiteral("%1.2.2024").arg(i % 28 + 1), false);
      r.SetValue(QStringLiteral("R6"), QStringLiteral("%1,00").arg(100 + i), false);
      r.SetValue(QStringLiteral("R7"), QStringLiteral("%1,25").arg(25 + i), false);
      r.SetValue(QStringLiteral("R9"), QStringLiteral("10,00"), false);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int customers = argc > 1 ? std::atoi(argv[1]) : 20000;
  const int perCustomer = argc > 2 ? std::atoi(argv[2]) : 5;
  if (customers <= 0 || perCustomer <= 0) {
    std::fprintf(stderr, "usage: kavrel_calc_bench [customers] [invoices per customer]\n");
    return 1;
  }

  QTemporaryDir tmp;
  QDir().mkpath(tmp.path() + QStringLiteral("/prog"));
  QDir().mkpath(tmp.path() + QStringLiteral("/appdata"));
  QFile::copy(QStringLiteral(KAVREL_SOURCE_DIR "/kavrel.ini"),
              tmp.path() + QStringLiteral("/prog/kavrel.ini"));
  qputenv("localappdata", (tmp.path() + QStringLiteral("/appdata")).toUtf8());
  InitUtils();

  TFW_Framework fw;
  TStderrPrompts prompts;
  fw.Init(tmp.path() + QStringLiteral("/prog/kavrel"));
  TKavrelCore core(fw, prompts);
  core.StartUp();

  std::printf("customers %d, invoices %d\n", customers, customers * perCustomer);
  std::printf("%-15s %10s %10s\n", "step", "wall ms", "cpu ms");
  QElapsedTimer t;
  auto step = [&](const char* name, const std::function<void()>& f) {
    const long long cpu = CpuMs();
    t.start();
    f();
    std::printf("%-15s %10lld %10lld\n", name, static_cast<long long>(t.elapsed()), CpuMs() - cpu);
  };
  step("fill datasets", [&] { Fill(core, customers, perCustomer); });
  step("DB write", [&] { WriteProjectDatabase(core); });
  step("DB calculate", [&] { CalculateReport(core); });
  step("summary", [&] { FillSummaryFromTable(core); });
  std::printf("peak memory     %10ld KiB\n", PeakKiB());
  for (const TSummaryRow& row : core.Summary.Rows)
    std::printf("%s\t%.2f\n", row.Naziv.toUtf8().constData(), row.Vrijednost.value_or(0.0));
  CloseProject(fw);
  return core.Summary.RecordCount() == 9 ? 0 : 1;
}
