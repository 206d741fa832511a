// The road of "Pročitaj Excel" on a large workbook: LoadWorkbook -> WriteProjectDatabase
// -> CalculateReport -> FillSummaryFromTable, with each step's wall time.
//
//   bench_xlsread [INVOICES [INVOICES_PER_CUSTOMER]]    default 100000 and 20
//   bench_xlsread --file WORKBOOK.xlsx                   an existing workbook
//   bench_xlsread --reads WORKBOOK N                     N reads of the workbook alone
//
// The workbook is made by the program's own writer from the sample report with its
// invoices replaced by generated ones. Works in a temporary program folder of its own.
#include <sys/resource.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "app/commands.h"
#include "calc/calc.h"
#include "calc/summary.h"
#include "db/fw_db.h"
#include "excel/fw_excel.h"
#include "excel/wb_io.h"
#include "excel/xlsimport.h"
#include "model/core.h"
#include "model/dbwrite.h"
#include "util/fw_error.h"
#include "xml/xmlreader.h"

namespace {

// Linux gives ru_maxrss in KiB, so 512000 becomes 500 MiB. It is a high-water mark that never
// falls, so a step's figure may come from an earlier step.
double PeakMiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024.0;
}

// Returns the seconds so that main can add them up. If the step throws, nothing is printed and the
// exception goes on to main.
double Timed(const char* name, const std::function<void()>& step) {
  QElapsedTimer t;
  t.start();
  step();
  const double s = t.nsecsElapsed() / 1e9;
  std::printf("%-22s %8.2f s   peak %7.1f MiB\n", name, s, PeakMiB());
  std::fflush(stdout);
  return s;
}

// Prints no log lines and keeps just the newest, which main shows as the reason when LoadWorkbook
// does not finish.
class TQuietPrompts : public TStderrPrompts {
 public:
  void OnLogLine(const QString& line) override { last_ = line; }
  QString last_;
};

// A program folder with the repository's settings and the sample report.
struct TProgram {
  // The folders, the localappdata variable and the copied files must be in place before Init and
  // StartUp run, so that both work on this temporary folder.
  explicit TProgram(const QString& root) {
    QDir().mkpath(root + QStringLiteral("/prog/data"));
    QDir().mkpath(root + QStringLiteral("/appdata"));
    qputenv("localappdata", (root + QStringLiteral("/appdata")).toUtf8());
    QFile::copy(QStringLiteral(KAVREL_SOURCE_DIR "/kavrel.ini"),
                root + QStringLiteral("/prog/kavrel.ini"));
    QFile::copy(QStringLiteral(KAVREL_SOURCE_DIR "/data/primjer.xml"),
                root + QStringLiteral("/prog/data/primjer.xml"));
    fw.SetPrompts(&prompts);
    fw.Init(root + QStringLiteral("/prog/kavrel"));
    core = std::make_unique<TKavrelCore>(fw, prompts);
    core->StartUp();
  }
  ~TProgram() {
    // The core was built on fw, so it goes before the project is closed. The members are then
    // destroyed in reverse order, which lets prompts outlive the framework that was given a
    // pointer to it.
    core.reset();
    CloseProject(fw);
  }
  TQuietPrompts prompts;
  TFW_Framework fw;
  std::unique_ptr<TKavrelCore> core;
};

QString Oib(qint64 n) {
  QString d = QString::number(1000000000 + n % 9000000000LL);
  int a = 10;
  for (QChar c : d) {
    a = (a + (c.unicode() - '0')) % 10;
    if (a == 0) a = 10;
    a = (a * 2) % 11;
  }
  // The loop leaves a between 1 and 10, so 11 - a is also 1 to 10, and the modulo turns 10 into 0.
  const int check = (11 - a) % 10;
  return d + QChar('0' + check);
}

// The cents are padded to two digits: 1205 becomes 12.05.
QString Money(qint64 cents) {
  return QStringLiteral("%1.%2").arg(cents / 100).arg(cents % 100, 2, 10, QChar('0'));
}

// The sample report with n generated invoices, saved as a workbook.
void MakeWorkbook(TKavrelCore& core, int n, int perCustomer, const QString& path) {
  // The sample supplies everything except the invoices; only the rows of Racun are cleared and
  // filled again.
  LoadXmlReport(core, core.SampleXml(), nullptr);
  core.Catalogue.SetModeAll(kavrel::ConversionMode::ReadXml);
  TEX_StringDataset& racun = *core.Catalogue.Dataset(QStringLiteral("Racun"));
  racun.ClearRows();
  const QDate base(2023, 6, 1);
  // A fixed seed that is not zero: the same arguments give the same rows, and the shifts below
  // cannot get stuck at zero.
  unsigned seed = 12345;
  auto next = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    return seed;
  };
  for (int i = 0; i < n; ++i) {
    // Customers get consecutive blocks of rows. With 20 per customer, rows 0 to 19 belong to the
    // first; the last customer may have fewer.
    const int customer = i / perCustomer;
    racun.AppendRow();
    // Net amounts run from 10.00 to 5009.99, with VAT a quarter of that cut to whole cents. About
    // one invoice in three is half paid, the others not at all.
    const qint64 amount = 1000 + next() % 500000;
    const qint64 vat = amount / 4;
    const qint64 paid = (next() % 3 == 0) ? (amount + vat) / 2 : 0;
    const QDate issued = base.addDays(next() % 200);
    racun.SetValue(QStringLiteral("K2"), QStringLiteral("1"), false);
    racun.SetValue(QStringLiteral("K3"), Oib(customer + 1), false);
    racun.SetValue(QStringLiteral("K4"), QStringLiteral("Kupac %1 d.o.o.").arg(customer + 1),
                   false);
    // The number is padded to six digits, so the first is 2023-000001. From a million rows on it
    // grows longer but stays unique.
    racun.SetValue(QStringLiteral("R2"),
                   QStringLiteral("%1-%2").arg(2023).arg(i + 1, 6, 10, QChar('0')), false);
    racun.SetValue(QStringLiteral("R3"), issued.toString(Qt::ISODate), false);
    racun.SetValue(QStringLiteral("R4"), issued.addDays(30).toString(Qt::ISODate), false);
    racun.SetValue(QStringLiteral("R5"), QString(), false);
    racun.SetValue(QStringLiteral("R6"), Money(amount), false);
    racun.SetValue(QStringLiteral("R7"), Money(vat), false);
    racun.SetValue(QStringLiteral("R9"), Money(paid), false);
  }
  core.StepName = QStringLiteral("XLS Paste");
  // The rows are complete by now; the catalogue changes from ReadXml to WriteWorkbook mode before
  // the workbook is built from it.
  core.Catalogue.SetModeAll(kavrel::ConversionMode::WriteWorkbook);
  TFW_ExcelApp excel{QString()};
  // A failed start is reported through ErrorText; throwing here lets main print it and end with 1.
  if (!excel.ErrorText.isEmpty()) throw TKavrelError(excel.ErrorText);
  BuildReportWorkbook(core, *excel.App);
  excel.App->SaveAs(path);
}

// The reader alone, again and again: for an .xls file the cost of its child process.
int RepeatedReads(const QString& file, int n) {
  std::vector<double> ms;
  for (int i = 0; i < n; ++i) {
    // Each round reads into a new, empty workbook. It is destroyed after the time was noted, so
    // freeing it is not counted.
    TWorkbook book;
    QString error;
    QElapsedTimer t;
    t.start();
    if (!ReadWorkbookFile(file, book, &error)) {
      std::fprintf(stderr, "the workbook was not read: %s\n", qPrintable(error));
      return 1;
    }
    ms.push_back(t.nsecsElapsed() / 1e6);
  }
  std::sort(ms.begin(), ms.end());
  double sum = 0;
  for (const double v : ms) sum += v;
  std::printf("%-22s %8d\n", "reads", n);
  std::printf("%-22s %8.2f ms\n", "mean read", sum / n);
  // With an even count this is the upper of the two middle values: for 4 reads, the third
  // smallest. main refuses n below 1, so the list is not empty here.
  std::printf("%-22s %8.2f ms\n", "median read", ms[ms.size() / 2]);
  std::printf("%-22s %8.2f ms\n", "fastest read", ms.front());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before the arguments are looked at, or a child process would be taken for a new
  // benchmark run.
  RunXlsReaderChildIfAsked(argc, argv);  // the .xls reader runs in a child: this program
  QCoreApplication app(argc, argv);
  const QStringList a = app.arguments().mid(1);
  // Declared before the TProgram objects, so the folder is removed only after their destructors
  // have closed the projects in it.
  QTemporaryDir tmp;
  int invoices = 100000, perCustomer = 20;
  QString file;
  if (a.size() == 3 && a[0] == QLatin1String("--reads")) {
    const int n = a[2].toInt();
    if (n < 1) {
      std::fprintf(stderr, "usage: bench_xlsread --reads WORKBOOK N\n");
      return 1;
    }
    return RepeatedReads(a[1], n);
  }
  if (a.size() == 2 && a[0] == QLatin1String("--file")) {
    file = QFileInfo(a[1]).absoluteFilePath();
  } else {
    if (!a.isEmpty()) invoices = a[0].toInt();
    if (a.size() > 1) perCustomer = a[1].toInt();
    if (invoices < 1 || perCustomer < 1) {
      std::fprintf(stderr, "usage: bench_xlsread [INVOICES [PER_CUSTOMER]] | --file WORKBOOK\n");
      return 1;
    }
  }
  try {
    if (file.isEmpty()) {
      file = tmp.path() + QStringLiteral("/racuni.xlsx");
      // maker lives only in this block, so its project is closed before the reader starts in a
      // folder of its own.
      TProgram maker(tmp.path() + QStringLiteral("/maker"));
      std::printf("workbook of %d invoices (%d per customer)\n", invoices, perCustomer);
      Timed("make workbook", [&] { MakeWorkbook(*maker.core, invoices, perCustomer, file); });
      std::printf("%-22s %8.1f MiB\n", "file size", QFileInfo(file).size() / (1024.0 * 1024.0));
    }
    TProgram p(tmp.path() + QStringLiteral("/reader"));
    TKavrelCore& core = *p.core;
    // Adds up the four steps from the file to the totals; making the workbook is not part of it.
    double total = 0;
    bool loaded = false;
    total += Timed("LoadWorkbook", [&] { loaded = LoadWorkbook(core, file).IsDone(); });
    if (!loaded) {
      std::fprintf(stderr, "the workbook was not read: %s\n", qPrintable(p.prompts.last_));
      return 1;
    }
    std::printf("%-22s %8d\n", "invoices read",
                core.Catalogue.Dataset(QStringLiteral("Racun"))->RecordCount);
    total += Timed("WriteProjectDatabase", [&] { WriteProjectDatabase(core); });
    total += Timed("CalculateReport", [&] { CalculateReport(core); });
    total += Timed("FillSummaryFromTable", [&] { FillSummaryFromTable(core); });
    std::printf("%-22s %8.2f s   (goal: at most 20 s)\n", "file to totals", total);
    // A row without a value prints its name alone; counts print without decimals, amounts with
    // two.
    for (const TSummaryRow& r : core.Summary.Rows)
      std::printf(
          "  %-34s %s\n", qPrintable(r.Naziv),
          r.Vrijednost ? qPrintable(QString::number(*r.Vrijednost, 'f', r.IsCount ? 0 : 2)) : "");
  } catch (const TKavrelError& e) {
    std::fprintf(stderr, "bench_xlsread: %s\n", qPrintable(e.Message()));
    return 1;
  }
  return 0;
}
