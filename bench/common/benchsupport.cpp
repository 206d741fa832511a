/*
 * Gives the benchmarks their process figures, a temporary copy of the program folder and a
 * generated report. A TBenchProgram first copies the files and redirects localappdata, then
 * StartFramework opens the framework over that copy and StartCore builds the core on top of it.
 * The core is then filled by FillGeneratedReport, which turns the generator's customers into text
 * cells of the Racun dataset, one row per invoice line. PrepareCalculatedReport adds the database
 * write and the calculation for benchmarks that start from a finished report.
 */
#include "benchsupport.h"

#include <sys/resource.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <cstdlib>

#include "calc/calc.h"
#include "model/core.h"
#include "model/dbwrite.h"
#include "opzgen.h"
#include "util/fw_utils.h"

// Whole seconds and microseconds are summed apart, so 1 s + 2 s and 300000 + 400000 microseconds
// give 3.7. RUSAGE_SELF covers all threads of this process but no child processes.
double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double PeakMiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024.0;  // kilobytes on Linux
}

// The second field of statm is the resident size in pages, counted here as 4096 bytes each: 25600
// pages give 100 MiB. Returns 0 when the file cannot be opened or has no second field.
double CurrentMiB() {
  QFile f(QStringLiteral("/proc/self/statm"));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> p = f.readAll().split(' ');
  return p.size() > 1 ? p[1].toDouble() * 4096 / (1024.0 * 1024.0) : 0;
}

TBenchProgram::TBenchProgram(const char* benchName, const QStringList& files) {
  QString error;
  if (!tmp_.isValid()) error = QStringLiteral("no temporary folder: ") + tmp_.errorString();
  // The settings file is copied for each benchmark, before the files asked for. The first error, a
  // missing temporary folder included, stops the loop and is the one reported.
  for (const QString& name : QStringList{QStringLiteral("kavrel.ini")} + files) {
    if (!error.isEmpty()) break;
    const QString from = QStringLiteral(KAVREL_PROGRAM_DIR "/") + name;
    const QString to = Path(QStringLiteral("prog/") + name);
    // QFile::copy creates no folders, so a name such as schema/x.xsd needs its parent made first.
    QDir().mkpath(QFileInfo(to).absolutePath());
    if (!QFile::copy(from, to))
      error = QStringLiteral("cannot copy %1 (is the program built?)").arg(from);
  }
  if (!error.isEmpty()) {
    std::fprintf(stderr, "%s: %s\n", benchName, qPrintable(error));
    std::exit(1);
  }
  QDir().mkpath(Path(QStringLiteral("appdata")));
  // Set in the constructor so that it is in place before StartFramework initialises the framework.
  qputenv("localappdata", Path(QStringLiteral("appdata")).toUtf8());
}

// The core was built on a reference to fw_, so it goes before the project is closed. A framework
// that was never started has no project to close.
TBenchProgram::~TBenchProgram() {
  core_.reset();
  if (started_) CloseProject(fw_);
}

QString TBenchProgram::Path(const QString& name) const { return tmp_.filePath(name); }

// A null argument keeps the prompts set before, at first the standard error ones. A given object
// is kept by pointer and must outlive this program object.
TFW_Framework& TBenchProgram::StartFramework(IPrompts* prompts) {
  if (prompts) prompts_ = prompts;
  InitUtils();
  fw_.SetPrompts(prompts_);
  fw_.Init(Path(QStringLiteral("prog/kavrel")));
  started_ = true;
  return fw_;
}

TKavrelCore& TBenchProgram::StartCore(IPrompts* prompts) {
  StartFramework(prompts);
  core_ = std::make_unique<TKavrelCore>(fw_, *prompts_);
  core_->StartUp();
  return *core_;
}

namespace {

// Takes field names and values in turn: {"Mjesto", "Zagreb"} sets one cell. An empty list still
// appends a row, as for Tijelo, and a last name without a value is ignored.
void AddRow(TKavrelCore& core, const char* table, const QStringList& pairs) {
  TEX_StringDataset& d = *core.Catalogue.Dataset(QString::fromLatin1(table));
  d.AppendRow();
  for (qsizetype i = 0; i + 1 < pairs.size(); i += 2) d.SetValue(pairs[i], pairs[i + 1], false);
}

}  // namespace

// The mode is set on all datasets before the first row goes in, because the cells below are typed
// as in a workbook: decimal commas and dates such as 31.3.2024.
void FillGeneratedReport(TKavrelCore& core, int customers, int perCustomer) {
  core.Catalogue.SetModeAll(kavrel::ConversionMode::ReadWorkbook);
  AddRow(core, "Metapodaci", {"Autor", "Ana Horvat"});
  AddRow(core, "Zaglavlje", {"NaDan", "31.3.2024", "NisuNaplaceniDo", "20.4.2024"});
  AddRow(core, "Razdoblje", {"DatumOd", "1.1.2024", "DatumDo", "31.3.2024"});
  AddRow(core, "PorezniObveznik", {"OIB", "12345678903", "Naziv", "Veletrgovina Primjer d.d."});
  AddRow(core, "Adresa", {"Mjesto", "Zagreb", "Ulica", "Ilica", "Broj", "1"});
  AddRow(core, "IzvjesceSastavio",
         {"Ime", "Ana", "Prezime", QStringLiteral("Šimić"), "Telefon", "+38512345678"});
  AddRow(core, "Tijelo", {});
  TEX_StringDataset& r = *core.Catalogue.Dataset(QStringLiteral("Racun"));
  // The road benchmark's customers and lines (kinds of tax numbers mixed, numbers such as
  // 1234/ZG1/2, invoices in several lines), typed as a workbook holds them.
  auto amount = [](qint64 cents) {
    // The cents are padded to two digits: 123456 becomes "1234,56" and 5 becomes "0,05".
    return QStringLiteral("%1,%2").arg(cents / 100).arg(cents % 100, 2, 10, QLatin1Char('0'));
  };
  // The generator gives ISO dates; 2024-03-05 becomes "5.3.2024", without leading zeros.
  auto date = [](const QByteArray& iso) {
    return QDate::fromString(QString::fromLatin1(iso), Qt::ISODate)
        .toString(QStringLiteral("d.M.yyyy"));
  };
  TOpzGenOptions o;
  o.Customers = customers;
  o.InvoicesPerCustomer = perCustomer;
  // The customer's cells are converted once and repeated on each of its rows, since Racun is a
  // flat table with one row per invoice line.
  GenerateOpzCustomers(o, [&](const TOpzGenCustomer& c) {
    const QString k2 = QString::number(c.K2);
    const QString k3 = QString::fromUtf8(c.K3);
    const QString k4 = QString::fromUtf8(c.K4);
    for (const TOpzGenInvoice& i : c.Invoices) {
      r.AppendRow();
      r.SetValue(QStringLiteral("K2"), k2, false);
      r.SetValue(QStringLiteral("K3"), k3, false);
      r.SetValue(QStringLiteral("K4"), k4, false);
      r.SetValue(QStringLiteral("R2"), QString::fromUtf8(i.R2), false);
      r.SetValue(QStringLiteral("R3"), date(i.R3), false);
      r.SetValue(QStringLiteral("R4"), date(i.R4), false);
      r.SetValue(QStringLiteral("R6"), amount(i.R6), false);
      r.SetValue(QStringLiteral("R7"), amount(i.R7), false);
      r.SetValue(QStringLiteral("R9"), amount(i.R9), false);
    }
    return true;
  });
}

// The numbers are stored before they are tested, so the caller's defaults may already be
// overwritten when this returns false. atoi gives 0 for text that is no number, which is refused
// like a typed 0.
bool ParseBenchSize(int argc, char** argv, const char* benchName, int* customers, int* perCustomer,
                    const char* extra) {
  if (argc > 1) *customers = std::atoi(argv[1]);
  if (argc > 2) *perCustomer = std::atoi(argv[2]);
  if (*customers > 0 && *perCustomer > 0) return true;
  std::fprintf(stderr, "usage: %s [customers] [invoices per customer]%s\n", benchName, extra);
  return false;
}

// The names are relative to the program folder, the form the TBenchProgram constructor copies
// from.
QStringList WriterFiles() {
  QStringList files = {QStringLiteral("settings/TPL_XML.DBF"),
                       QStringLiteral("settings/TPL_XML.DBT")};
  for (const char* xsd :
       {"ObrazacOPZ-v1-0.xsd", "ObrazacOPZtipovi-v1-0.xsd", "ObrazacOPZmetapodaci-v1-0.xsd",
        "MetapodaciTipovi-v2-0.xsd", "TemeljniTipovi-v2-1.xsd"})
    files << QStringLiteral("schema/") + QString::fromLatin1(xsd);
  return files;
}

// The write has to come between the other two, as the datasets are filled in memory only.
void PrepareCalculatedReport(TKavrelCore& core, int customers, int perCustomer) {
  FillGeneratedReport(core, customers, perCustomer);
  WriteProjectDatabase(core);
  CalculateReport(core);
}
