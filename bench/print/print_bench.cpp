// Times the printed report of a generated report written as PDF (what `kavrel report INPUT
// --pdf OUT.pdf` does after the calculation): the five queries and the layout, then the
// pages. Goal: 10,000 invoices in at most 10 s.
//   kavrel_print_bench [customers (1000)] [invoices per customer (10)] [out.pdf]
#include <sys/resource.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

#include "calc/calc.h"
#include "calc/summary.h"
#include "db/fw_db.h"
#include "model/core.h"
#include "model/dbwrite.h"
#include "print/printreport.h"
#include "util/fw_utils.h"

namespace {

long PeakKiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

void Set(TEX_StringDataset& d, const char* field, const QString& value) {
  d.SetValue(QString::fromLatin1(field), value, false);
}

void Fill(TKavrelCore& core, int customers, int perCustomer) {
  core.Catalogue.SetModeAll(3);
  auto& cat = core.Catalogue;
  TEX_StringDataset& z = *cat.Dataset(QStringLiteral("Zaglavlje"));
  z.AppendRow();
  Set(z, "NaDan", QStringLiteral("31.3.2024"));
  Set(z, "NisuNaplaceniDo", QStringLiteral("31.3.2024"));
  TEX_StringDataset& p = *cat.Dataset(QStringLiteral("PorezniObveznik"));
  p.AppendRow();
  Set(p, "OIB", QStringLiteral("12345678903"));
  Set(p, "Naziv", QStringLiteral("Veletrgovina Primjer d.d."));
  TEX_StringDataset& a = *cat.Dataset(QStringLiteral("Adresa"));
  a.AppendRow();
  Set(a, "Mjesto", QStringLiteral("Zagreb"));
  Set(a, "Ulica", QStringLiteral("Ilica"));
  Set(a, "Broj", QStringLiteral("1"));
  TEX_StringDataset& s = *cat.Dataset(QStringLiteral("IzvjesceSastavio"));
  s.AppendRow();
  Set(s, "Ime", QStringLiteral("Ana"));
  Set(s, "Prezime", QStringLiteral("Šimić"));
  TEX_StringDataset& t = *cat.Dataset(QStringLiteral("Tijelo"));
  t.AppendRow();
  TEX_StringDataset& r = *cat.Dataset(QStringLiteral("Racun"));
  for (int c = 1; c <= customers; ++c) {
    const QString k3 = QString::number(10000000000LL + c);
    const QString name = QStringLiteral("Kupac %1 d.o.o. za trgovinu i usluge").arg(c);
    for (int i = 1; i <= perCustomer; ++i) {
      r.AppendRow();
      Set(r, "K2", QStringLiteral("1"));
      Set(r, "K3", k3);
      Set(r, "K4", name);
      Set(r, "R2", QStringLiteral("%1-%2/2024").arg(c).arg(i));
      Set(r, "R3", QStringLiteral("%1.1.2024").arg(i % 28 + 1));
      Set(r, "R4", QStringLiteral("%1.2.2024").arg(i % 28 + 1));
      Set(r, "R6", QStringLiteral("%1,00").arg(1000 + 7 * i + c));
      Set(r, "R7", QStringLiteral("%1,25").arg(250 + i));
      Set(r, "R9", QStringLiteral("10,00"));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const int customers = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int perCustomer = argc > 2 ? std::atoi(argv[2]) : 10;
  if (customers <= 0 || perCustomer <= 0) {
    std::fprintf(stderr,
                 "usage: kavrel_print_bench [customers] [invoices per customer] [out.pdf]\n");
    return 1;
  }

  QTemporaryDir tmp;
  const QString prog = tmp.path() + QStringLiteral("/prog/");
  QDir().mkpath(prog + QStringLiteral("reports"));
  QDir().mkpath(tmp.path() + QStringLiteral("/appdata"));
  QFile::copy(QStringLiteral(KAVREL_SOURCE_DIR "/kavrel.ini"), prog + QStringLiteral("kavrel.ini"));
  QFile::copy(QStringLiteral(KAVREL_SOURCE_DIR "/reports/rep1.lrf"),
              prog + QStringLiteral("reports/rep1.lrf"));
  qputenv("localappdata", (tmp.path() + QStringLiteral("/appdata")).toUtf8());
  InitUtils();

  TFW_Framework fw;
  TStderrPrompts prompts;
  fw.Init(prog + QStringLiteral("kavrel"));
  TKavrelCore core(fw, prompts);
  core.StartUp();

  QElapsedTimer t;
  t.start();
  Fill(core, customers, perCustomer);
  WriteProjectDatabase(core);
  CalculateReport(core);
  FillSummaryFromTable(core);
  const qint64 setupMs = t.restart();

  TReportData data;
  if (!PrepareReport(core, data)) return 1;
  const qint64 prepareMs = t.restart();
  const QString pdf = argc > 3 ? QFileInfo(QString::fromLocal8Bit(argv[3])).absoluteFilePath()
                               : tmp.path() + QStringLiteral("/report.pdf");
  QString error;
  int pages = 0;
  if (!WriteReportPdfFile(data, pdf, &error, &pages)) {
    std::fprintf(stderr, "%s\n", error.toUtf8().constData());
    return 1;
  }
  const qint64 renderMs = t.elapsed();

  std::printf("customers %d, invoices %d\n", customers, customers * perCustomer);
  std::printf("setup (DB write, calculation)   %8lld ms\n", static_cast<long long>(setupMs));
  std::printf("queries and layout               %8lld ms\n", static_cast<long long>(prepareMs));
  std::printf("pages and PDF                    %8lld ms\n", static_cast<long long>(renderMs));
  std::printf("printed report total             %8lld ms (goal 10000 ms)\n",
              static_cast<long long>(prepareMs + renderMs));
  std::printf("pages %d, PDF %lld KiB, peak memory %ld KiB\n", pages,
              static_cast<long long>(QFileInfo(pdf).size() / 1024), PeakKiB());
  CloseProject(fw);
  return 0;
}
