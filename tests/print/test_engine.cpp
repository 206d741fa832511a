// The report engine over in-memory datasets and the shipped layout, read back from PDF.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "print_fixture.h"

namespace {

// Checks how single values are written in local notation, then prints whole reports and judges
// order, sums, page breaks and failures from the extracted text. Most report tests build a
// TReportData, sometimes change its datasets or layout, and pass it to RenderPages, which prints
// to a file and returns its pages. ReportPaging inherits that helper to repeat one test with
// several invoice counts. The error tests call the engine directly, because no PDF is to be read
// afterwards.
struct TValueCase {
  const char* name;
  QVariant value;
  const char* format;
  const char* display;
  bool nullAsZero;
  const char* expected;
};

class ReportValues : public ::testing::TestWithParam<TValueCase> {};

TEST_P(ReportValues, AppearInLocalNotation) {
  const TValueCase& c = GetParam();
  EXPECT_EQ(
      FormatReportValue(c.value, QString::fromLatin1(c.format), QString::fromLatin1(c.display),
                        c.nullAsZero, UtilsInfo().LocalFormat),
      QString::fromUtf8(c.expected));
}

// The lambda at the end turns the name into part of the test's name, so names must be unique and
// hold only letters, digits and underscores. The null cases show that a null prints blank unless
// nullAsZero is set, and then follows its format: 0,00 for amounts, 0 for integers. Text that
// reads as a number or date is formatted like one, while "abc" passes through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReportValues,
    ::testing::Values(
        TValueCase{"grouped", 1234.5, "#,##0.00", "", false, "1.234,50"},
        TValueCase{"millions_negative", -1234567.891, "#,##0.00", "", false, "-1.234.567,89"},
        TValueCase{"small", 0.5, "#,##0.00", "", false, "0,50"},
        TValueCase{"driver_text", QStringLiteral("1234.50"), "#,##0.00", "", false, "1.234,50"},
        TValueCase{"integer_field_as_amount", 15, "#,##0.00", "", false, "15,00"},
        TValueCase{"not_a_number", QStringLiteral("abc"), "#,##0.00", "", false, "abc"},
        TValueCase{"null", QVariant(), "#,##0.00", "", false, ""},
        TValueCase{"null_sum", QVariant(), "#,##0.00", "", true, "0,00"},
        TValueCase{"null_integer_sum", QVariant(), "integer", "", true, "0"},
        TValueCase{"date", QDate(2024, 3, 31), "date", "", false, "31.3.2024"},
        TValueCase{"date_time", QDateTime(QDate(2024, 1, 5), QTime(0, 0)), "date", "", false,
                   "5.1.2024"},
        TValueCase{"date_text", QStringLiteral("2024-03-01"), "date", "", false, "1.3.2024"},
        TValueCase{"days_negative", -10, "integer", "", false, "-10"},
        TValueCase{"days_as_double", 30.0, "integer", "", false, "30"},
        TValueCase{"display_format", 1234.5, "", "0.00", false, "1234,50"},
        TValueCase{"plain_double", 2.25, "", "", false, "2,25"},
        TValueCase{"plain_date", QDate(2024, 12, 1), "", "", false, "1.12.2024"},
        TValueCase{"plain_text", QStringLiteral("R-1/2024"), "", "", false, "R-1/2024"}),
    [](const ::testing::TestParamInfo<TValueCase>& info) { return info.param.name; });

class ReportEngine : public ::testing::Test {
 protected:
  QString Pdf(const char* name) { return prog_.Path(QString::fromLatin1(name)); }
  // Renders and reads the pages back.
  QStringList RenderPages(const TReportData& data, TRenderStats* stats = nullptr) {
    // One fixed name, so a second call in the same test overwrites the first PDF; pages must be
    // read before rendering again, as is done here.
    const QString path = Pdf("out.pdf");
    QString error;
    EXPECT_TRUE(RenderToPdf(data, path, &error, stats)) << error.toStdString();
    return PdfPages(path);
  }
  TTempProgram prog_;
};

// The days count from the due date to 31 March 2024: due 10 February gives 50, due 29 February
// gives 31, and due 10 April, still ahead, gives -10. Tests rely on the order, since Alfa becomes
// customer 1 and Beta customer 2.
std::vector<TTestCustomer> TwoCustomers() {
  return {
      {QStringLiteral("Alfa d.o.o."),
       QStringLiteral("11111111111"),
       {{QStringLiteral("A-1"), QDate(2024, 1, 10), QDate(2024, 2, 10), 50, 1000, 250, 0},
        {QStringLiteral("A-2"), QDate(2024, 1, 20), QDate(2024, 2, 29), 31, 234.5, 58.63, 100}}},
      {QStringLiteral("Beta j.d.o.o."),
       QStringLiteral("22222222222"),
       {{QStringLiteral("B-7"), QDate(2023, 12, 1), QDate(2024, 4, 10), -10, 2000000, 500000,
         1500000.25}}},
  };
}

TEST_F(ReportEngine, InvoicesFollowTheirCustomerWithSumsAndTotals) {
  const QStringList pages = RenderPages(MakeReport(TwoCustomers()));
  ASSERT_EQ(pages.size(), 1);
  const QString& t = pages[0];
  // Order: customer 1, its invoices, its sums, customer 2, its invoice, its sums, totals.
  const QStringList order = {
      "Alfa d.o.o.",    "A-1", "A-2", "Ukupno kupac 1:", "Beta j.d.o.o.", "B-7", "Ukupno kupac 2:",
      "UKUPNO OBRAZAC:"};
  // The search starts at the table head, so a match in the form's text above it cannot count.
  qsizetype at = t.indexOf(QStringLiteral("Broj izdanog računa"));
  ASSERT_GE(at, 0);
  for (const QString& s : order) {
    // A missing label gives -1 and one out of place is not found after the previous hit, so both
    // fail the check. The position moves only on a hit, which lets the remaining labels still be
    // checked.
    const qsizetype next = t.indexOf(s, at);
    EXPECT_GT(next, at) << s.toStdString() << " out of order";
    if (next > at) at = next;
  }
  // Sums of A-1 and A-2: 1000 + 234.50 = 1.234,50 and VAT 250 + 58.63 = 308,63, together 1.543,13;
  // less the 100 paid leaves 1.443,13.
  for (const char* s : {"1.234,50", "308,63", "1.543,13", "100,00", "1.443,13"})
    EXPECT_TRUE(LineWith(t, QStringLiteral("Ukupno kupac 1:")).contains(QString::fromUtf8(s))) << s;
  for (const char* s : {"2.000.000,00", "500.000,00", "2.500.000,00", "1.500.000,25", "999.999,75"})
    EXPECT_TRUE(LineWith(t, QStringLiteral("Ukupno kupac 2:")).contains(QString::fromUtf8(s))) << s;
  // Both customers together: 1.443,13 + 999.999,75 unpaid gives 1.001.442,88.
  for (const char* s :
       {"2.001.234,50", "500.308,63", "2.501.543,13", "1.500.100,25", "1.001.442,88"})
    EXPECT_TRUE(LineWith(t, QStringLiteral("UKUPNO OBRAZAC:")).contains(QString::fromUtf8(s))) << s;
  // An invoice row: dates in the short local form, days, amounts.
  const QString a2 = LineWith(t, QStringLiteral("A-2"));
  for (const char* s : {"20.1.2024", "29.2.2024", "31", "234,50", "58,63", "293,13", "193,13"})
    EXPECT_TRUE(a2.contains(QString::fromUtf8(s))) << s << " in " << a2.toStdString();
  EXPECT_TRUE(LineWith(t, QStringLiteral("B-7")).contains(QStringLiteral("-10")));
  // The form's head: taxpayer, OIB, address, dates, compiler; the loaded totals.
  for (const char* s : {"Primjer obrt Čačić", "12345678903", "Ilica 1a, Zagreb", "31.3.2024",
                        "Ana Šimić", "Stranica 1 od 1"})
    EXPECT_TRUE(t.contains(QString::fromUtf8(s))) << s;
  // The loaded total 1234.5 equals Alfa's net sum, so a search of the whole page would prove
  // nothing; the value must stand on the labelled line.
  EXPECT_TRUE(LineWith(t, QStringLiteral("PDV-om (OPZ)")).contains(QStringLiteral("1.234,50")));
  EXPECT_TRUE(LineWith(t, QStringLiteral("PDV-a (OPZ)")).contains(QStringLiteral("246,90")));
}

TEST_F(ReportEngine, ManyInvoicesSpanPagesWithHeadersAndEveryInvoiceOnce) {
  TRenderStats stats;
  const QStringList pages = RenderPages(MakeReport(GeneratedCustomers(30, 10)), &stats);
  ASSERT_GE(pages.size(), 4);
  // The engine's own page count must agree with the pages found in the PDF, which also supply the
  // expected "od" number below.
  EXPECT_EQ(stats.Pages, pages.size());
  const QString total = QString::number(pages.size());
  for (int p = 0; p < pages.size(); ++p) {
    const QString& t = pages[p];
    EXPECT_TRUE(t.contains(QStringLiteral("Primjer obrt Čačić, OIB 12345678903"))) << p;
    EXPECT_TRUE(t.contains(QStringLiteral("Stranica %1 od %2").arg(p + 1).arg(total))) << p;
    // The table head is repeated wherever invoices continue.
    if (t.contains(QRegularExpression(QStringLiteral("R-\\d+-\\d+")))) {
      EXPECT_TRUE(t.contains(QStringLiteral("Broj izdanog računa"))) << p;
    }
  }
  EXPECT_EQ(pages[0].count(QStringLiteral("Statističko izvješće")), 1);
  const QString all = pages.join(QChar('\f'));
  for (int c = 1; c <= 30; ++c)
    for (int i = 1; i <= 10; ++i) {
      // The word boundaries keep R-1-1 from also being counted inside R-1-10.
      const QRegularExpression number(QStringLiteral("\\bR-%1-%2\\b").arg(c).arg(i));
      EXPECT_EQ(all.count(number), 1) << c << "/" << i;
    }
  EXPECT_EQ(all.count(QStringLiteral("UKUPNO OBRAZAC:")), 1);
  EXPECT_TRUE(pages.last().contains(QStringLiteral("UKUPNO OBRAZAC:")));
}

// Customers of 1, 2, 5 and 9 invoices fall differently on page ends.
class ReportPaging : public ReportEngine, public ::testing::WithParamInterface<int> {};

// Both rules are read from the text of each page alone. With one invoice per customer they meet:
// head, invoice and sums must then all stand on the same page.
TEST_P(ReportPaging, KeepsACustomersHeadAndSumsWithItsInvoices) {
  const int per = GetParam();
  const QStringList pages = RenderPages(MakeReport(GeneratedCustomers(25, per)));
  ASSERT_GE(pages.size(), 2);
  const QRegularExpression invoice(QStringLiteral("R-(\\d+)-\\d+"));
  const QRegularExpression sums(QStringLiteral("Ukupno kupac (\\d+):"));
  for (int p = 0; p < pages.size(); ++p) {
    const QString& t = pages[p];
    // A customer's head never ends a page: an invoice follows it on the same page.
    const qsizetype head = t.lastIndexOf(QStringLiteral("Kupac: "));
    // The colon and capital K matter: generated names such as "Kupac 3 d.o.o." and the label
    // "Ukupno kupac 3:" do not match. Pages without a head, holding only continued invoices or
    // totals, are skipped.
    if (head >= 0) {
      EXPECT_TRUE(t.mid(head).contains(invoice)) << "page " << p + 1;
    }
    // A customer's sums never open a page: its last invoice stands above them.
    for (auto it = sums.globalMatch(t); it.hasNext();) {
      const QRegularExpressionMatch m = it.next();
      // The captured customer number and the invoice count name the last invoice: sums of customer
      // 7 with 5 invoices need R-7-5 earlier on the same page.
      const QString before = t.left(m.capturedStart());
      EXPECT_TRUE(before.contains(QStringLiteral("R-%1-%2").arg(m.captured(1)).arg(per)))
          << "page " << p + 1 << " customer " << m.captured(1).toStdString();
    }
  }
}

// Counts stay in single digits, so the plain search for a last invoice cannot match the start of a
// longer number.
INSTANTIATE_TEST_SUITE_P(InvoicesPerCustomer, ReportPaging, ::testing::Values(1, 2, 5, 9));

TEST_F(ReportEngine, EmptyTablesGiveOnePageWithZeroTotals) {
  const QStringList pages = RenderPages(MakeReport({}));
  ASSERT_EQ(pages.size(), 1);
  EXPECT_FALSE(pages[0].contains(QStringLiteral("Kupac: ")));
  const QString totals = LineWith(pages[0], QStringLiteral("UKUPNO OBRAZAC:"));
  // The totals row holds five nulls here, and each must print as zero: net, VAT, gross, paid and
  // unpaid.
  EXPECT_EQ(totals.count(QStringLiteral("0,00")), 5) << totals.toStdString();
}

TEST_F(ReportEngine, ClosedQueriesLeaveTheirFieldsBlank) {
  TReportData data = MakeReport(TwoCustomers());
  // The queries that failed: no fields, no rows.
  for (TReportDataset& d : data.Datasets)
    if (d.Name != QLatin1String("frDBKupac")) d = TReportDataset(d.Name);
  const QStringList pages = RenderPages(data);
  ASSERT_EQ(pages.size(), 1);
  const QString& t = pages[0];
  EXPECT_TRUE(t.contains(QStringLiteral("Alfa d.o.o.")));
  EXPECT_TRUE(t.contains(QStringLiteral("Beta j.d.o.o.")));
  EXPECT_FALSE(t.contains(QStringLiteral("A-1")));
  EXPECT_FALSE(t.contains(QStringLiteral("Primjer obrt")));
  // A closed totals query has no row at all, so its line stays blank, unlike the open query whose
  // null sums print as 0,00.
  EXPECT_FALSE(LineWith(t, QStringLiteral("UKUPNO OBRAZAC:")).contains(QStringLiteral("0,00")));
}

TEST_F(ReportEngine, LongNamesWrapAndOversizedOnesStillEnd) {
  std::vector<TTestCustomer> customers = GeneratedCustomers(2, 2);
  QStringList words;
  words << QStringLiteral("Čvorić");
  for (int i = 0; i < 40; ++i) words << QStringLiteral("w%1x").arg(i);
  customers[0].Name = words.join(QChar(' '));
  // With no space to break at, this name cannot be wrapped by words, and at 20000 characters it is
  // the case where moving a band to a fresh page again and again would never end.
  customers[1].Name = QString(20000, QChar('x'));  // nothing to wrap at
  TRenderStats stats;
  const QStringList pages = RenderPages(MakeReport(customers), &stats);
  ASSERT_FALSE(pages.isEmpty());
  // The page limit catches an engine that keeps adding pages for a band that does not fit.
  EXPECT_LE(stats.Pages, 6);
  const QString all = pages.join(QChar('\n'));
  for (const QString& w : words) EXPECT_TRUE(all.contains(w)) << w.toStdString();
  // The last invoice of the oversized customer proves that printing went on after its head.
  EXPECT_TRUE(all.contains(QStringLiteral("R-2-2")));
}

TEST_F(ReportEngine, OverlongValuesStayWhole) {
  std::vector<TTestCustomer> customers = GeneratedCustomers(1, 2);
  // 50 characters, the longest invoice number, and an amount far wider than its column.
  customers[0].Invoices[0].Number =
      QStringLiteral("BROJ-AAAAAAAAAAAAAAAAAAAAAA BROJ-BBBBBBBBBBBBBBBBBBBBB");
  // Fourteen significant digits, still within what a double holds exactly enough to print the
  // cents.
  customers[0].Invoices[1].Amount = 123456789012.34;
  const QString t = RenderPages(MakeReport(customers)).join(QChar('\n'));
  EXPECT_TRUE(t.contains(QStringLiteral("BROJ-AAAAAAAAAAAAAAAAAAAAAA")));
  EXPECT_TRUE(t.contains(QStringLiteral("BROJ-BBBBBBBBBBBBBBBBBBBBB")));
  EXPECT_TRUE(t.contains(QStringLiteral("123.456.789.012,34")));
  EXPECT_FALSE(t.contains(QChar(0x2026)));  // nothing was cut off
}

TEST_F(ReportEngine, ACustomerWithoutInvoicesHasZeroSums) {
  std::vector<TTestCustomer> customers = GeneratedCustomers(2, 1);
  // MakeDatasets then adds no frDBKupacSum row for customer 2, yet its sums line must show five
  // zeros rather than blanks.
  customers[1].Invoices.clear();
  const QString t = RenderPages(MakeReport(customers)).join(QChar('\n'));
  const QString sums = LineWith(t, QStringLiteral("Ukupno kupac 2:"));
  EXPECT_EQ(sums.count(QStringLiteral("0,00")), 5) << sums.toStdString();
}

TEST_F(ReportEngine, DetailRowsFollowTheMasterByKeyNotByPosition) {
  // Detail rows arrive out of order and keyed as the driver may hand them (1.0, "2").
  TReportData data = MakeReport(TwoCustomers());
  // A reference into data, so the assignment after the loop replaces the dataset that is rendered.
  TReportDataset& racun = *data.Find(QStringLiteral("frDBRacun"));
  // Copying first keeps the fields and the link to frDBKupac; only the rows are to be replaced.
  TReportDataset shuffled = racun;
  shuffled.Clear();
  const int k1 = racun.FieldIndex(QStringLiteral("K1"));
  // Rows 0 and 1 are A-1 and A-2, row 2 is B-7, so Beta's invoice now comes before those of Alfa.
  for (int r : {2, 0, 1}) {
    std::vector<QVariant> row;
    for (int f = 0; f < racun.Fields().size(); ++f) row.push_back(racun.Value(r, f));
    // The master holds its keys as integers 1 and 2, so matching must compare by value across
    // integer, double and text.
    row[k1] = r == 2 ? QVariant(QStringLiteral("2")) : QVariant(1.0);
    shuffled.AddRow(row);
  }
  racun = shuffled;
  const QString t = RenderPages(data).join(QChar('\n'));
  const qsizetype beta = t.indexOf(QStringLiteral("Beta j.d.o.o."));
  ASSERT_GT(beta, 0);
  EXPECT_LT(t.indexOf(QStringLiteral("A-1")), beta);
  EXPECT_LT(t.indexOf(QStringLiteral("A-2")), beta);
  EXPECT_GT(t.indexOf(QStringLiteral("B-7")), beta);
}

TEST_F(ReportEngine, ADeviceThatCannotBeOpenedIsAnError) {
  // The folders in this path are not there, so the writer can be constructed but painting on it
  // cannot begin; the engine must report that.
  QPdfWriter pdf(prog_.Path(QStringLiteral("no/such/folder/out.pdf")));
  QString error;
  EXPECT_FALSE(RenderReportOn(MakeReport(TwoCustomers()), pdf, &error));
  EXPECT_FALSE(error.isEmpty());
}

TEST_F(ReportEngine, ALayoutWithoutBandsIsAnError) {
  TReportData data = MakeReport(TwoCustomers());
  // Cleared after loading, so the parser has no say and the engine itself must refuse the layout.
  data.Layout.Bands.clear();
  QPdfWriter pdf(Pdf("x.pdf"));
  QString error;
  EXPECT_FALSE(RenderReportOn(data, pdf, &error));
  EXPECT_TRUE(error.contains(QStringLiteral("traku"))) << error.toStdString();
}

}  // namespace
