// bench_fixed [RUNS]: what a small report costs from start to written file. Runs
// `kavrel report IN -o OUT.xml` as a user would, on the sample report and on a generated one
// of 1,000 invoices, and prints the wall and CPU seconds (user and system, of the child) of
// the first run in a fresh data folder and the best of RUNS further runs. The machine may be
// shared: the best run says most about the program.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "opzgen.h"

namespace {

struct TRun {
  bool Ok = false;
  double Wall = 0, User = 0, Sys = 0;
};

double Seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

// One run of the program with its own data folder (localappdata) and its output thrown away.
TRun RunOnce(const QByteArray& program, const QByteArray& in, const QByteArray& out,
             const QByteArray& dataFolder) {
  TRun r;
  QElapsedTimer wall;
  wall.start();
  std::fflush(stdout);  // the child would write what is buffered once more
  const pid_t pid = fork();
  if (pid < 0) return r;
  if (pid == 0) {
    setenv("localappdata", dataFolder.constData(), 1);
    const char* argv[] = {program.constData(), "report", in.constData(), "-o",
                          out.constData(),     nullptr};
    if (FILE* f = std::freopen("/dev/null", "w", stdout)) (void)f;
    if (FILE* f = std::freopen("/dev/null", "w", stderr)) (void)f;
    execv(program.constData(), const_cast<char* const*>(argv));
    _exit(127);
  }
  int status = 0;
  rusage ru{};
  if (wait4(pid, &status, 0, &ru) != pid) return r;
  r.Wall = double(wall.nsecsElapsed()) / 1e9;
  r.User = Seconds(ru.ru_utime);
  r.Sys = Seconds(ru.ru_stime);
  r.Ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return r;
}

void Print(const char* what, const TRun& r) {
  std::printf("  %-28s wall %6.3f s  cpu %6.3f s (user %6.3f, sys %6.3f)\n", what, r.Wall,
              r.User + r.Sys, r.User, r.Sys);
}

bool Measure(const char* name, const QString& program, const QString& in, const QString& work,
             int runs) {
  QDir().mkpath(work + QStringLiteral("/data"));
  const QByteArray p = QFile::encodeName(program), i = QFile::encodeName(in),
                   o = QFile::encodeName(work + QStringLiteral("/out.xml")),
                   d = QFile::encodeName(work + QStringLiteral("/data"));
  std::printf("%s\n", name);
  const TRun first = RunOnce(p, i, o, d);
  if (!first.Ok) {
    std::fprintf(stderr, "bench_fixed: %s: the program failed on %s\n", name, i.constData());
    return false;
  }
  Print("first run (new data folder)", first);
  TRun best;
  best.Wall = best.User = best.Sys = 1e9;
  double bestCpu = 1e9;
  for (int k = 0; k < runs; ++k) {
    const TRun r = RunOnce(p, i, o, d);
    if (!r.Ok) {
      std::fprintf(stderr, "bench_fixed: %s: run %d failed\n", name, k + 2);
      return false;
    }
    best.Wall = std::min(best.Wall, r.Wall);
    if (r.User + r.Sys < bestCpu) {
      bestCpu = r.User + r.Sys;
      best.User = r.User;
      best.Sys = r.Sys;
    }
  }
  Print(qPrintable(QStringLiteral("best of %1 (wall; cpu)").arg(runs)), best);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  if (argc > 2 || runs < 1) {
    std::fprintf(stderr, "usage: bench_fixed [RUNS]\n");
    return 1;
  }
  // The benchmark sits in <build>/bench; the program and its folder in <build>.
  const QString build =
      QFileInfo(app.applicationDirPath() + QStringLiteral("/..")).canonicalFilePath();
  const QString program = build + QStringLiteral("/kavrel");
  const QString sample = build + QStringLiteral("/data/primjer.xml");
  if (!QFileInfo(program).isExecutable() || !QFileInfo::exists(sample)) {
    std::fprintf(stderr, "bench_fixed: %s or %s is missing (build the kavrel target)\n",
                 qPrintable(program), qPrintable(sample));
    return 1;
  }
  QTemporaryDir tmp;
  if (!tmp.isValid()) {
    std::fprintf(stderr, "bench_fixed: no temporary folder\n");
    return 1;
  }
  const QString generated = tmp.filePath(QStringLiteral("r1000.xml"));
  TOpzGenOptions o;
  o.Customers = 200;
  o.InvoicesPerCustomer = 5;
  TOpzGenResult g;
  QString error;
  if (!GenerateOpzReport(generated, o, &g, &error)) {
    std::fprintf(stderr, "bench_fixed: %s\n", qPrintable(error));
    return 1;
  }
  bool ok = Measure("sample report (data/primjer.xml)", program, sample,
                    tmp.filePath(QStringLiteral("sample")), runs);
  ok = Measure(qPrintable(QStringLiteral("generated report, %1 invoices").arg(g.Invoices)), program,
               generated, tmp.filePath(QStringLiteral("gen")), runs) &&
       ok;
  return ok ? 0 : 1;
}
