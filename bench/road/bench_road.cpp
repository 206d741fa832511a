// The road of "Pročitaj XML" and "Napravi XML" on large generated reports: LoadXmlReport ->
// WriteProjectDatabase -> CalculateReport -> FillSummaryFromTable -> GenerateXmlReport, with
// each step's wall and CPU time, the memory, and how the times grow with the report.
//
//   bench_road                                       2,000 and 20,000 customers of 5 lines
//   bench_road CUSTOMERS [INVOICES_PER_CUSTOMER]     one generated report
//   bench_road --file REPORT.xml                     one existing report
//   --load-only (first argument)                     stop after LoadXmlReport
//   --trace (before --load-only)                     time every run-log line too
//
// Each size works in a temporary program folder of its own (settings and the XML template
// copied from the build). Peak memory is the process's (getrusage ru_maxrss), so the
// figure after the largest report is the one that counts.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <cstdio>
#include <functional>
#include <vector>

#include "benchsupport.h"
#include "calc/calc.h"
#include "calc/summary.h"
#include "db/fw_db.h"
#include "model/core.h"
#include "model/dbwrite.h"
#include "opzgen.h"
#include "util/fw_error.h"
#include "util/fw_prompts.h"
#include "xml/writer/xmlwriter.h"
#include "xml/xmlreader.h"

namespace {

const char* Verdict(bool met) { return met ? "met" : "MISSED"; }

// Targets on the development machine (2 cores shared).
constexpr double kRoadSecondsPer100k = 4.0;  // file to written XML, 100,000 lines
constexpr double kPeakMiB = 400.0;
constexpr double kGrowthLimit = 12.0;  // 2,000 -> 20,000 customers

const char* const kSteps[] = {"parse (LoadXmlReport)", "DB write", "calculation", "summary",
                              "XML write"};
constexpr int kStepCount = 5;

struct TRoadTimes {
  int Customers = 0;
  qint64 Lines = 0;
  double Seconds[kStepCount] = {0, 0, 0, 0, 0};
  double Cpu[kStepCount] = {0, 0, 0, 0, 0};
  double Total = 0;
  double TotalCpu = 0;
  double PeakMiB = 0;
  bool Ok = true;
};

// Runs one step and notes its wall and CPU time (the machine is shared: the CPU time of
// the process says what the program itself costs).
void Timed(TRoadTimes& r, int i, const std::function<bool()>& step) {
  QElapsedTimer t;
  t.start();
  const double cpu0 = CpuSeconds();
  if (!step()) r.Ok = false;
  r.Seconds[i] = t.nsecsElapsed() / 1e9;
  r.Cpu[i] = CpuSeconds() - cpu0;
  std::printf("  %-22s %8.2f s   cpu %6.2f s   rss %7.1f MiB   peak %7.1f MiB\n", kSteps[i],
              r.Seconds[i], r.Cpu[i], CurrentMiB(), PeakMiB());
  std::fflush(stdout);
}

// With --trace every run-log line is printed with the wall and CPU time since the previous
// one (or since its step began), so the time of each part of a step shows.
class TTracePrompts : public TStderrPrompts {
 public:
  explicit TTracePrompts(bool trace) : trace_(trace) { Restart(); }
  // A step begins: what the previous one did after its last line is not this step's.
  static void StepBegins(IPrompts& prompts) {
    if (auto* trace = dynamic_cast<TTracePrompts*>(&prompts)) trace->Restart();
  }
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

// One report down the road; input empty: generated from o.
TRoadTimes RunRoad(const TOpzGenOptions& o, QString input, bool loadOnly, IPrompts& prompts) {
  TRoadTimes r;
  r.Customers = o.Customers;
  TBenchProgram program("bench_road", WriterFiles());
  if (input.isEmpty()) {
    input = program.Path(QStringLiteral("road.xml"));
    TOpzGenResult g;
    QString error;
    QElapsedTimer t;
    t.start();
    if (!GenerateOpzReport(input, o, &g, &error)) {
      std::fprintf(stderr, "bench_road: %s\n", qPrintable(error));
      r.Ok = false;
      return r;
    }
    r.Lines = g.Invoices;
    std::printf("generated %d customers, %lld invoice lines, %.1f MiB in %.2f s\n", o.Customers,
                static_cast<long long>(g.Invoices), g.Bytes / (1024.0 * 1024.0),
                t.nsecsElapsed() / 1e9);
  }
  TKavrelCore& core = program.StartCore(&prompts);
  core.XmlOutPath = program.Path(QStringLiteral("written.xml"));
  std::printf("  start                  %8s     rss %7.1f MiB   peak %7.1f MiB\n", "", CurrentMiB(),
              PeakMiB());
  try {
    TTracePrompts::StepBegins(prompts);
    Timed(r, 0, [&] { return LoadXmlReport(core, input, nullptr).IsDone(); });
    if (!loadOnly) {
      TTracePrompts::StepBegins(prompts);
      Timed(r, 1, [&] { return WriteProjectDatabase(core).IsDone(); });
      TTracePrompts::StepBegins(prompts);
      Timed(r, 2, [&] { return CalculateReport(core).IsDone(); });
      TTracePrompts::StepBegins(prompts);
      Timed(r, 3, [&] { return FillSummaryFromTable(core).IsDone(); });
      TTracePrompts::StepBegins(prompts);
      Timed(r, 4, [&] { return GenerateXmlReport(core).IsDone(); });
    }
  } catch (const TKavrelError& e) {
    std::fprintf(stderr, "bench_road: %s\n", qPrintable(e.Message()));
    r.Ok = false;
  }
  for (int i = 0; i < kStepCount; ++i) {
    r.Total += r.Seconds[i];
    r.TotalCpu += r.Cpu[i];
  }
  r.PeakMiB = PeakMiB();
  if (r.Lines == 0) r.Lines = SelectInteger(core.Fw, QStringLiteral("select count(*) from racun"));
  std::printf(
      "  road total             %8.2f s   cpu %6.2f s   peak %7.1f MiB   database %.1f MiB   "
      "XML %.1f MiB\n",
      r.Total, r.TotalCpu, r.PeakMiB,
      QFileInfo(core.Fw.Info.DbFolder + core.DbFileName).size() / (1024.0 * 1024.0),
      QFileInfo(core.XmlOutPath).size() / (1024.0 * 1024.0));
  for (const TSummaryRow& row : core.Summary.Rows)
    std::printf("    %-34s %s\n", qPrintable(row.Naziv),
                row.Vrijednost
                    ? qPrintable(QString::number(*row.Vrijednost, 'f', row.IsCount ? 0 : 2))
                    : "");
  if (!r.Ok) std::printf("  A STEP FAILED: the figures above are not a whole road\n");
  return r;
}

double Ratio(double from, double to) { return from > 0 ? to / from : 0; }

// Against the targets, for the largest report measured: wall time, and the CPU time of the
// process beside it.
void PrintTargets(const TRoadTimes& r) {
  const double per = r.Lines > 0 ? 100000.0 / r.Lines : 0;
  std::printf("targets (%lld lines):\n", static_cast<long long>(r.Lines));
  std::printf("  file to written XML per 100,000 lines %6.2f s (cpu %6.2f s)  <= %.1f s   %s\n",
              r.Total * per, r.TotalCpu * per, kRoadSecondsPer100k,
              Verdict(r.Total * per <= kRoadSecondsPer100k));
  std::printf("  calculation / DB write                %6.2f   (cpu %6.2f)    <= 1.00    %s\n",
              Ratio(r.Seconds[1], r.Seconds[2]), Ratio(r.Cpu[1], r.Cpu[2]),
              Verdict(r.Seconds[2] <= r.Seconds[1]));
  std::printf("  peak memory                           %6.1f MiB              <= %.0f MiB  %s\n",
              r.PeakMiB, kPeakMiB, Verdict(r.PeakMiB <= kPeakMiB));
}

void PrintGrowth(const TRoadTimes& small, const TRoadTimes& large) {
  std::printf("growth %d -> %d customers (x%.0f):\n", small.Customers, large.Customers,
              double(large.Customers) / small.Customers);
  for (int i = 0; i < kStepCount; ++i)
    std::printf("  %-22s %7.2f s -> %7.2f s  x%5.1f   cpu %6.2f s -> %6.2f s  x%5.1f\n", kSteps[i],
                small.Seconds[i], large.Seconds[i], Ratio(small.Seconds[i], large.Seconds[i]),
                small.Cpu[i], large.Cpu[i], Ratio(small.Cpu[i], large.Cpu[i]));
  const double g = Ratio(small.Total, large.Total), gc = Ratio(small.TotalCpu, large.TotalCpu);
  std::printf("  %-22s %7.2f s -> %7.2f s  x%5.1f   cpu %6.2f s -> %6.2f s  x%5.1f  <= x%.0f  %s\n",
              "road", small.Total, large.Total, g, small.TotalCpu, large.TotalCpu, gc, kGrowthLimit,
              Verdict(g <= kGrowthLimit && gc <= kGrowthLimit));
}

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
  bool growth = a.size() == 1;
  if (a.size() == 3 && a[1] == QLatin1String("--file")) {
    input = QFileInfo(a[2]).absoluteFilePath();
  } else if (!growth) {
    o.Customers = a[1].toInt();
    if (a.size() > 2) o.InvoicesPerCustomer = a[2].toInt();
    if (a.size() > 3 || o.Customers < 1 || o.InvoicesPerCustomer < 1) {
      std::fprintf(stderr,
                   "usage: bench_road [--trace] [--load-only] [CUSTOMERS [INVOICES_PER_CUSTOMER]] "
                   "| [--trace] [--load-only] --file REPORT.xml\n");
      return 1;
    }
  }

  TTracePrompts prompts(trace);  // outlives the program folders, which close the project
  if (!growth) {
    const TRoadTimes r = RunRoad(o, input, loadOnly, prompts);
    if (!loadOnly) PrintTargets(r);
    return r.Ok ? 0 : 1;
  }
  std::vector<TRoadTimes> runs;
  for (int customers : {2000, 20000}) {
    o.Customers = customers;
    o.InvoicesPerCustomer = 5;
    runs.push_back(RunRoad(o, QString(), loadOnly, prompts));
  }
  PrintGrowth(runs[0], runs[1]);
  if (!loadOnly) PrintTargets(runs[1]);
  return runs[0].Ok && runs[1].Ok ? 0 : 1;
}
