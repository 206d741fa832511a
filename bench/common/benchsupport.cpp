#include "benchsupport.h"

#include <sys/resource.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <cstdlib>

#include "calc/calc.h"
#include "model/core.h"
#include "model/dbwrite.h"
#include "util/fw_utils.h"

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

double CurrentMiB() {
  QFile f(QStringLiteral("/proc/self/statm"));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> p = f.readAll().split(' ');
  return p.size() > 1 ? p[1].toDouble() * 4096 / (1024.0 * 1024.0) : 0;
}

TBenchProgram::TBenchProgram(const char* benchName, const QStringList& files) {
  QString error;
  if (!tmp_.isValid()) error = QStringLiteral("no temporary folder: ") + tmp_.errorString();
  for (const QString& name : QStringList{QStringLiteral("kavrel.ini")} + files) {
    if (!error.isEmpty()) break;
    const QString from = QStringLiteral(KAVREL_PROGRAM_DIR "/") + name;
    const QString to = Path(QStringLiteral("prog/") + name);
    QDir().mkpath(QFileInfo(to).absolutePath());
    if (!QFile::copy(from, to))
      error = QStringLiteral("cannot copy %1 (is the program built?)").arg(from);
  }
  if (!error.isEmpty()) {
    std::fprintf(stderr, "%s: %s\n", benchName, qPrintable(error));
    std::exit(1);
  }
  QDir().mkpath(Path(QStringLiteral("appdata")));
  qputenv("localappdata", Path(QStringLiteral("appdata")).toUtf8());
}

TBenchProgram::~TBenchProgram() {
  core_.reset();
  if (started_) CloseProject(fw_);
}

QString TBenchProgram::Path(const QString& name) const { return tmp_.filePath(name); }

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

void AddRow(TKavrelCore& core, const char* table, const QStringList& pairs) {
  TEX_StringDataset& d = *core.Catalogue.Dataset(QString::fromLatin1(table));
  d.AppendRow();
  for (qsizetype i = 0; i + 1 < pairs.size(); i += 2) d.SetValue(pairs[i], pairs[i + 1], false);
}

}  // namespace

void FillGeneratedReport(TKavrelCore& core, int customers, int perCustomer) {
  core.Catalogue.SetModeAll(kavrel::ConversionMode::ReadWorkbook);
  AddRow(core, "Metapodaci", {"Autor", "Ana Horvat"});
  AddRow(core, "Zaglavlje", {"NaDan", "31.3.2024", "NisuNaplaceniDo", "31.3.2024"});
  AddRow(core, "Razdoblje", {"DatumOd", "1.1.2024", "DatumDo", "31.3.2024"});
  AddRow(core, "PorezniObveznik", {"OIB", "12345678903", "Naziv", "Veletrgovina Primjer d.d."});
  AddRow(core, "Adresa", {"Mjesto", "Zagreb", "Ulica", "Ilica", "Broj", "1"});
  AddRow(core, "IzvjesceSastavio",
         {"Ime", "Ana", "Prezime", QStringLiteral("Šimić"), "Telefon", "+38512345678"});
  AddRow(core, "Tijelo", {});
  TEX_StringDataset& r = *core.Catalogue.Dataset(QStringLiteral("Racun"));
  for (int c = 1; c <= customers; ++c) {
    const QString k3 = QString::number(10000000000LL + c);
    const QString name =
        QStringLiteral("Kupac %1 & Sin d.o.o. za trgovinu i usluge, Čakovec").arg(c);
    for (int i = 1; i <= perCustomer; ++i) {
      r.AppendRow();
      r.SetValue(QStringLiteral("K2"), QStringLiteral("1"), false);
      r.SetValue(QStringLiteral("K3"), k3, false);
      r.SetValue(QStringLiteral("K4"), name, false);
      r.SetValue(QStringLiteral("R2"), QStringLiteral("%1-%2/2024").arg(c).arg(i), false);
      r.SetValue(QStringLiteral("R3"), QStringLiteral("%1.1.2024").arg(i % 28 + 1), false);
      r.SetValue(QStringLiteral("R4"), QStringLiteral("%1.2.2024").arg(i % 28 + 1), false);
      r.SetValue(QStringLiteral("R6"), QStringLiteral("%1,00").arg(1000 + 7 * i + c % 1000), false);
      r.SetValue(QStringLiteral("R7"), QStringLiteral("%1,25").arg(250 + i), false);
      r.SetValue(QStringLiteral("R9"), QStringLiteral("10,00"), false);
    }
  }
}

bool ParseBenchSize(int argc, char** argv, const char* benchName, int* customers, int* perCustomer,
                    const char* extra) {
  if (argc > 1) *customers = std::atoi(argv[1]);
  if (argc > 2) *perCustomer = std::atoi(argv[2]);
  if (*customers > 0 && *perCustomer > 0) return true;
  std::fprintf(stderr, "usage: %s [customers] [invoices per customer]%s\n", benchName, extra);
  return false;
}

QStringList WriterFiles() {
  QStringList files = {QStringLiteral("settings/TPL_XML.DBF"),
                       QStringLiteral("settings/TPL_XML.DBT")};
  for (const char* xsd :
       {"ObrazacOPZ-v1-0.xsd", "ObrazacOPZtipovi-v1-0.xsd", "ObrazacOPZmetapodaci-v1-0.xsd",
        "MetapodaciTipovi-v2-0.xsd", "TemeljniTipovi-v2-1.xsd"})
    files << QStringLiteral("schema/") + QString::fromLatin1(xsd);
  return files;
}

void PrepareCalculatedReport(TKavrelCore& core, int customers, int perCustomer) {
  FillGeneratedReport(core, customers, perCustomer);
  WriteProjectDatabase(core);
  CalculateReport(core);
}
