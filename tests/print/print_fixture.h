// Report data built in memory the way the five queries deliver it (K1 as integer, dates as
// dates, amounts as doubles), the shipped layout, and reading a PDF back with pdftotext.
#pragma once

#include <gtest/gtest.h>

#include <QDate>
#include <QPdfWriter>
#include <QString>
#include <QStringList>
#include <vector>

#include "print/printreport.h"
#include "print/reportdata.h"
#include "print/reportengine.h"
#include "print/reportlayout.h"
#include "testsupport.h"

// Turns a list of customers with invoices into the linked datasets of a report, joins them with
// the shipped layout, and lets a test print that report and read its text. MakeReport gathers
// data, layout and number format; RenderToPdf hands them to the engine; PdfPages and LineWith then
// cut the extracted text into pages and lines. The PDF must be rendered before it is read, and the
// helpers share nothing but the values passed between them.
struct TTestInvoice {
  QString Number;
  QDate Issued;
  QDate Due;
  int Days = 0;
  double Amount = 0;
  double Vat = 0;
  double Paid = 0;
};

struct TTestCustomer {
  QString Name;
  QString TaxNumber;
  std::vector<TTestInvoice> Invoices;
};

// Both ends count: "K", 1, 3 gives K1, K2, K3, and a start above the end gives an empty list.
inline QStringList FieldNames(const char* prefix, int from, int to) {
  QStringList r;
  for (int i = from; i <= to; ++i) r << QString::fromLatin1(prefix) + QString::number(i);
  return r;
}

// The field order given here is the order in which later AddRow calls must list their values.
inline TReportDataset OpenDataset(const char* name, const QStringList& fields) {
  TReportDataset d(QString::fromLatin1(name));
  d.Active = true;
  d.SetFields(fields);
  return d;
}

inline void LinkToKupac(TReportDataset& d) {
  d.Master = QStringLiteral("frDBKupac");
  d.MasterField = QStringLiteral("K1");
  d.LinkField = QStringLiteral("K1");
}

// The five datasets for the customers, numbered 1, 2, ... in the given order.
inline std::vector<TReportDataset> MakeDatasets(const std::vector<TTestCustomer>& customers) {
  TReportDataset kupac = OpenDataset("frDBKupac", FieldNames("K", 1, 9));
  // Nineteen fields, so each invoice row below needs nineteen values: nine for K, then ten for R.
  TReportDataset racun = OpenDataset("frDBRacun", FieldNames("K", 1, 9) + FieldNames("R", 1, 10));
  TReportDataset sum = OpenDataset("frDBKupacSum", QStringList{"K1"} + FieldNames("R", 6, 10));
  TReportDataset all = OpenDataset("frDBKupacSumAll", FieldNames("R", 6, 10));
  TReportDataset ostalo =
      OpenDataset("frDBOstalo", {"NADAN", "NISUNAPLACENIDO", "NAZIV", "OIB", "MJESTO", "ULICA",
                                 "BROJ", "IME", "PREZIME", "OP1", "OP2"});
  LinkToKupac(racun);
  LinkToKupac(sum);
  double t6 = 0, t7 = 0, t9 = 0;
  for (size_t c = 0; c < customers.size(); ++c) {
    const TTestCustomer& cu = customers[c];
    const int k1 = static_cast<int>(c) + 1;
    double s6 = 0, s7 = 0, s9 = 0;
    // Invoice numbering restarts at 1 for each customer.
    int r1 = 0;
    for (const TTestInvoice& i : cu.Invoices) {
      // K4 to K9 stay null. R8 is amount plus VAT and R10 is what remains unpaid: 234.5 and 58.63
      // with 100 paid give 293.13 and 193.13.
      racun.AddRow({k1,
                    1,
                    cu.TaxNumber,
                    {},
                    {},
                    {},
                    {},
                    {},
                    {},
                    ++r1,
                    i.Number,
                    i.Issued,
                    i.Due,
                    i.Days,
                    i.Amount,
                    i.Vat,
                    i.Amount + i.Vat,
                    i.Paid,
                    i.Amount + i.Vat - i.Paid});
      s6 += i.Amount;
      s7 += i.Vat;
      s9 += i.Paid;
    }
    kupac.AddRow({k1, 1, cu.TaxNumber, cu.Name, s6, s7, s6 + s7, s9, s6 + s7 - s9});
    // A customer without invoices gets no row here, as in a grouped query, though its frDBKupac
    // row above still exists with zeros.
    if (!cu.Invoices.empty()) sum.AddRow({k1, s6, s7, s6 + s7, s9, s6 + s7 - s9});
    t6 += s6;
    t7 += s7;
    t9 += s9;
  }
  // Without customers there is still one row, but of nulls, as SQL sums over no rows give.
  if (customers.empty())
    all.AddRow({QVariant(), QVariant(), QVariant(), QVariant(), QVariant()});
  else
    all.AddRow({t6, t7, t6 + t7, t9, t6 + t7 - t9});
  ostalo.AddRow({QDate(2024, 3, 31), QDate(2024, 3, 31), QStringLiteral("Primjer obrt Čačić"),
                 QStringLiteral("12345678903"), QStringLiteral("Zagreb"), QStringLiteral("Ilica"),
                 QStringLiteral("1a"), QStringLiteral("Ana"), QStringLiteral("Šimić"), 1234.5,
                 246.9});
  return {kupac, racun, sum, all, ostalo};
}

// n customers with per invoices each; amounts differ per customer and invoice.
inline std::vector<TTestCustomer> GeneratedCustomers(int n, int per) {
  std::vector<TTestCustomer> r;
  for (int c = 1; c <= n; ++c) {
    TTestCustomer cu;
    cu.Name = QStringLiteral("Kupac %1 d.o.o.").arg(c);
    cu.TaxNumber = QString::number(10000000000LL + c);
    // The remainder keeps days within 1 to 28, valid in February too. Customer 2, invoice 3 is
    // R-2-3, issued 4 January, with amount 203, VAT 50 and nothing paid; even invoices have 10
    // paid.
    for (int i = 1; i <= per; ++i)
      cu.Invoices.push_back({QStringLiteral("R-%1-%2").arg(c).arg(i), QDate(2024, 1, i % 28 + 1),
                             QDate(2024, 2, i % 28 + 1), 30 + i, 100.0 * c + i, 25.0 * c,
                             i % 2 ? 0.0 : 10.0});
    r.push_back(cu);
  }
  return r;
}

// The shipped layout from the source tree.
inline TReportLayout ShippedLayout() {
  TReportLayout layout;
  QString error;
  // EXPECT, since gtest's ASSERT cannot be used in a function that returns a value; a failed load
  // is recorded and the test goes on.
  EXPECT_TRUE(LoadReportLayout(SourceDir() + QStringLiteral("/reports/rep1.lrf"), layout, &error))
      << error.toStdString();
  return layout;
}

inline TReportData MakeReport(const std::vector<TTestCustomer>& customers) {
  TReportData d;
  d.Datasets = MakeDatasets(customers);
  d.Layout = ShippedLayout();
  d.Format = UtilsInfo().LocalFormat;
  return d;
}

// pdftotext -layout; pages are separated by form feeds.
inline QString PdfText(const QString& pdf) {
  QString out;
  const int rc = RunCommand(QStringLiteral("pdftotext"),
                            {QStringLiteral("-layout"), pdf, QStringLiteral("-")}, &out);
  EXPECT_EQ(rc, 0) << out.toStdString();
  return out;
}

inline QStringList PdfPages(const QString& pdf) {
  // The form feed after the last page leaves an empty piece at the end, which would count as a
  // page, so blank pieces are dropped from the end only.
  QStringList pages = PdfText(pdf).split(QChar('\f'));
  while (!pages.isEmpty() && pages.last().trimmed().isEmpty()) pages.removeLast();
  return pages;
}

// Renders straight onto a QPdfWriter (engine only); false with the error.
inline bool RenderToPdf(const TReportData& data, const QString& path, QString* error,
                        TRenderStats* stats = nullptr) {
  QPdfWriter pdf(path);
  pdf.setResolution(300);
  return RenderReportOn(data, pdf, error, stats);
}

// The line of a text that contains needle ("" when none).
inline QString LineWith(const QString& text, const QString& needle) {
  // The first matching line wins, so the needle should be a label that occurs once.
  for (const QString& line : text.split(QChar('\n')))
    if (line.contains(needle)) return line;
  return QString();
}
