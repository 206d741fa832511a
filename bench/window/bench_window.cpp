// The window's "Pročitaj XML" against `kavrel report` on the same large report: the window
// must not be much slower than the command line (no widget item per tree node, progress and
// repaints throttled). Runs offscreen.
//
//   bench_window [CUSTOMERS [INVOICES_PER_CUSTOMER]]   generate a report, then time both
//   bench_window --file REPORT.xml                     time both on an existing report
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QTextStream>
#include <cstdio>

#include "app/cli.h"
#include "app/unitformmain.h"
#include "benchsupport.h"
#include "excel/wb_io.h"
#include "opzgen.h"

namespace {

struct TTiming {
  double Wall = 0;
  double Cpu = 0;
};

template <typename F>
TTiming Time(F&& f) {
  QElapsedTimer t;
  t.start();
  const double cpu = CpuSeconds();
  f();
  return {t.nsecsElapsed() / 1e9, CpuSeconds() - cpu};
}

}  // namespace

int main(int argc, char** argv) {
  RunXlsReaderChildIfAsked(argc, argv);  // the .xls reader runs in a child: this program
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  // The schema and the template too: both sides run the whole check, as a user's do.
  TBenchProgram prog("bench_window", WriterFiles() << QStringLiteral("reports/rep1.lrf"));

  QString file;
  if (args.size() >= 2 && args[0] == QLatin1String("--file")) {
    file = QFileInfo(args[1]).absoluteFilePath();
  } else {
    TOpzGenOptions o;
    if (!args.isEmpty()) o.Customers = args[0].toInt();
    if (args.size() > 1) o.InvoicesPerCustomer = args[1].toInt();
    file = prog.Path(QStringLiteral("report.xml"));
    TOpzGenResult r;
    QString error;
    if (!GenerateOpzReport(file, o, &r, &error)) {
      std::fprintf(stderr, "bench_window: %s\n", qPrintable(error));
      return 1;
    }
    std::printf("report: %d customers, %lld invoices, %.1f MiB\n", o.Customers, r.Invoices,
                r.Bytes / 1048576.0);
  }

  // The command line first, in-process, as `kavrel report FILE` runs it.
  QString out, err;
  int code = -1;
  const TTiming cli = Time([&] {
    QTextStream o(&out), e(&err);
    code = RunCli(prog.Path(QStringLiteral("prog/kavrel")), {QStringLiteral("report"), file}, o, e);
  });
  std::printf("kavrel report          %8.2f s   cpu %6.2f s   exit %d\n", cli.Wall, cli.Cpu, code);

  // The window in expert mode (the tree is shown), through the button's own command.
  TFW_Framework& fw = prog.StartFramework();
  TFormMain form(fw);
  form.show();
  form.ToggleMode();
  form.Edit1->setText(file);
  QApplication::processEvents();
  const TTiming window = Time([&] {
    form.btnLoadXMLClick();
    QApplication::processEvents();
  });
  std::printf("window Pročitaj XML    %8.2f s   cpu %6.2f s   rows %d\n", window.Wall, window.Cpu,
              form.Summary->rowCount());
  std::printf("window / command line  %8.2f x (target at most 1.3 x)\n", window.Wall / cli.Wall);
  std::printf("peak memory            %8.1f MiB\n", PeakMiB());
  form.close();
  return 0;
}
