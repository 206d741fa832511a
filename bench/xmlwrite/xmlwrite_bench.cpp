// Times the XML writer on a generated report (written to the database and calculated
// first, as the program does before it writes).
//   kavrel_xmlwrite_bench [customers (20000)] [invoices per customer (5)]
// Prints the time of each step, the size of the file and the peak memory of the process.
#include <sys/resource.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

#include "calc/calc.h"
#include "db/fw_db.h"
#include "model/core.h"
#include "model/dbwrite.h"
#include "util/fw_error.h"
#include "util/fw_utils.h"
#include "xml/writer/xmlwriter.h"

namespace {

long PeakKiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

void Set(TKavrelCore& core, const char* table, const QStringList& pairs) {
  TEX_StringDataset& d = *core.Catalogue.Dataset(QString::fromLatin1(table));
  d.AppendRow();
  for (int i = 0; i + 1 < pairs.size(); i += 2) d.SetValue(pairs[i], pairs[i + 1], false);
}

void Fill(TKavrelCore& core, int customers, int perCustomer) {
  core.Catalogue.SetModeAll(3);
  Set(core, "Metapodaci", {"Autor", "Ana Horvat"});
  Set(core, "Zaglavlje", {"NaDan", "31.3.2024", "NisuNaplaceniDo", "31.3.2024"});
  Set(core, "Razdoblje", {"DatumOd", "1.1.2024", "DatumDo", "31.3.2024"});
  Set(core, "PorezniObveznik", {"OIB", "12345678903", "Naziv", "Tvrtka & Sin d.o.o."});
  Set(core, "Adresa", {"Mjesto", "Zagreb", "Ulica", "Ilica", "Broj", "1"});
  Set(core, "IzvjesceSastavio", {"Ime", "Ivana", "Prezime", "Horvat", "Telefon", "+38512345678"});
  Set(core, "Tijelo", {"OPZUkupanIznosRacunaSPdv", "1000,00", "OPZUkupanIznosPdv", "200,00"});
  TEX_StringDataset& r = *core.Catalogue.Dataset(QStringLiteral("Racun"));
  for (int c = 1; c <= customers; ++c) {
    const QString k3 = QStringLiteral("%1").arg(10000000000LL + c);
    const QString name = QStringLiteral("Kupac %1 & Sin d.o.o.").arg(c);
    for (int i = 1; i <= perCustomer; ++i) {
      r.AppendRow();
      r.SetValue(QStringLiteral("K2"), QStringLiteral("1"), false);
      r.SetValue(QStringLiteral("K3"), k3, false);
      r.SetValue(QStringLiteral("K4"), name, false);
      r.SetValue(QStringLiteral("R2"), QStringLiteral("%1/1/%2").arg(i).arg(c), false);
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
    std::fprintf(stderr, "usage: kavrel_xmlwrite_bench [customers] [invoices per customer]\n");
    return 1;
  }

  QTemporaryDir tmp;
  const QString prog = tmp.path() + QStringLiteral("/prog/");
  QDir().mkpath(prog + QStringLiteral("settings"));
  QDir().mkpath(tmp.path() + QStringLiteral("/appdata"));
  QFile::copy(QStringLiteral(KAVREL_SOURCE_DIR "/kavrel.ini"), prog + QStringLiteral("kavrel.ini"));
  for (const char* f : {"TPL_XML.DBF", "TPL_XML.DBT"})
    QFile::copy(QStringLiteral(KAVREL_PROGRAM_DIR "/settings/") + QLatin1String(f),
                prog + QStringLiteral("settings/") + QLatin1String(f));
  qputenv("localappdata", (tmp.path() + QStringLiteral("/appdata")).toUtf8());
  InitUtils();

  TFW_Framework fw;
  TStderrPrompts prompts;
  fw.Init(prog + QStringLiteral("kavrel"));
  TKavrelCore core(fw, prompts);
  core.StartUp();
  core.Edit3 = tmp.path() + QStringLiteral("/report.xml");

  QElapsedTimer t;
  t.start();
  Fill(core, customers, perCustomer);
  WriteProjectDatabase(core);
  CalculateReport(core);
  const qint64 prepareMs = t.restart();
  bool ok = false;
  try {
    ok = GenerateXmlReport(core);
  } catch (const TKavrelError& e) {
    std::fprintf(stderr, "%s\n", e.what());
  }
  const qint64 writeMs = t.elapsed();
  const qint64 bytes = QFileInfo(core.Edit3).size();

  std::printf("customers %d, invoices %d\n", customers, customers * perCustomer);
  std::printf("prepare (DB write, calculate) %8lld ms\n", static_cast<long long>(prepareMs));
  std::printf("Gen XML                       %8lld ms  (goal <= 5000 ms for 20000 x 5)\n",
              static_cast<long long>(writeMs));
  std::printf("file                          %8lld KiB\n", static_cast<long long>(bytes / 1024));
  std::printf("peak memory                   %8ld KiB\n", PeakKiB());
  CloseProject(fw);
  return ok ? 0 : 1;
}
