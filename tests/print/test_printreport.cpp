// The printed report over a real project database: readiness, the five queries and their
// master-detail links, layout faults, failing queries and the PDF of the command line.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "print_db_fixture.h"
#include "xml/xmlreader.h"

namespace {

class PrintReport : public TPrintDbFixture {};

TEST_F(PrintReport, AsksForDataFirstWhenNoReportWasComputed) {
  const QString first = QStringLiteral("Prvo pripremite podatke sa \"Novi izvještaj\"");
  TReportData data;
  // Right after start-up: the summary is open and empty. The caller tells the reason.
  EXPECT_EQ(PrepareReport(*core_, data).Message, first);
  EXPECT_TRUE(prog_.Prompts.Messages.isEmpty());
  Build();
  // After a mode switch the summary is emptied again.
  core_->Summary.Reopen();
  EXPECT_EQ(PrepareReport(*core_, data).Message, first);
  EXPECT_TRUE(prog_.Prompts.Messages.isEmpty());
  // The same data went through both refused calls, so neither of them marked it as ready.
  EXPECT_FALSE(data.DataReady);
  QString error;
  // The PDF path meets the same refusal and must not leave an empty file behind.
  EXPECT_FALSE(WriteReportPdf(*core_, prog_.Path(QStringLiteral("x.pdf")), &error));
  EXPECT_FALSE(QFile::exists(prog_.Path(QStringLiteral("x.pdf"))));
}

TEST_F(PrintReport, NoProjectDatabaseIsAMessageNotACrash) {
  // A summary read from a file whose database write never happened.
  for (int i = 0; i < 7; ++i) core_->Summary.Append(QStringLiteral("R%1").arg(i), 1.0);
  TReportData data;
  // The summary now has seven rows, R0 to R6, so it no longer counts as empty. The step gets past
  // the request to prepare data and fails on the database instead.
  EXPECT_FALSE(PrepareReport(*core_, data).IsDone());
  EXPECT_FALSE(data.DataReady);
  // Unlike the refusal for an empty summary, this failure does reach the user through the prompts.
  EXPECT_FALSE(prog_.Prompts.Messages.isEmpty());
}

TEST_F(PrintReport, DetailQueriesFollowTheCurrentCustomer) {
  Build();
  // Starts from the SQL number format on purpose. If the local format were already current, the
  // check of CurrentFormat() below would pass even when PrepareReport had left the format alone.
  ApplyFormat(UtilsInfo().SqlFormat);
  TReportData data;
  ASSERT_TRUE(PrepareReport(*core_, data).IsDone()) << Messages().toStdString();
  EXPECT_TRUE(prog_.Prompts.Messages.isEmpty()) << Messages().toStdString();
  EXPECT_EQ(CurrentFormat(), UtilsInfo().LocalFormat);
  EXPECT_EQ(data.Format, UtilsInfo().LocalFormat);

  // Collected in the order of data.Datasets, so the comparison below fixes the order of the five
  // datasets as well as their names.
  QStringList names;
  for (const TReportDataset& d : data.Datasets) {
    names << d.Name;
    EXPECT_TRUE(d.Active) << d.Name.toStdString();
  }
  EXPECT_EQ(names, (QStringList{"frDBKupac", "frDBRacun", "frDBKupacSum", "frDBKupacSumAll",
                                "frDBOstalo"}));
  const TReportDataset& kupac = *data.Find(QStringLiteral("frDBKupac"));
  // Rows count from 0, so row 1 below is the second customer.
  ASSERT_EQ(kupac.RowCount(), 2);
  EXPECT_EQ(kupac.Value(1, QStringLiteral("K4")).toString(), QStringLiteral("Beta j.d.o.o."));
  // The detail datasets are looked up by this key. It is made by LinkKey from the master's K1, for
  // both customers in the same way.
  const QString k2 = LinkKey(kupac.Value(1, QStringLiteral("K1")));

  // While the report is on customer 2: only its invoices, and one row of its sums.
  const TReportDataset& racun = *data.Find(QStringLiteral("frDBRacun"));
  // Three invoices in all: one for customer 2 and two for customer 1. The sizes checked below add
  // up to this, so no invoice is lost or listed under both.
  ASSERT_EQ(racun.RowCount(), 3);
  const std::vector<int>& rows2 = racun.RowsFor(k2);
  // RowsFor gives row numbers in the whole dataset, not positions within the customer, so they go
  // straight into Value().
  ASSERT_EQ(rows2.size(), 1u);
  EXPECT_EQ(racun.Value(rows2[0], QStringLiteral("R2")).toString(), QStringLiteral("B-7"));
  // Due after the cut-off date: the paper shows the 0 the file has, not -10.
  EXPECT_EQ(racun.Value(rows2[0], QStringLiteral("R5")).toInt(), 0);
  // toInt() gives 0 for a null value too, so the check above cannot tell a real 0 from a missing
  // one.
  EXPECT_FALSE(racun.Value(rows2[0], QStringLiteral("R5")).isNull());
  const std::vector<int>& rows1 = racun.RowsFor(LinkKey(kupac.Value(0, QStringLiteral("K1"))));
  ASSERT_EQ(rows1.size(), 2u);
  // R1 numbers the invoices within their customer, and the linked rows come in that order: 1, then
  // 2.
  EXPECT_EQ(racun.Value(rows1[0], QStringLiteral("R1")).toInt(), 1);
  EXPECT_EQ(racun.Value(rows1[1], QStringLiteral("R1")).toInt(), 2);

  const TReportDataset& sum = *data.Find(QStringLiteral("frDBKupacSum"));
  const std::vector<int>& sum2 = sum.RowsFor(k2);
  ASSERT_EQ(sum2.size(), 1u);
  // Customer 2 has 999.999,75 left to pay. With the 1.443,13 of customer 1 this makes the
  // 1.001.442,88 that the PDF test expects in the form's total line.
  EXPECT_DOUBLE_EQ(sum.Value(sum2[0], QStringLiteral("R10")).toDouble(), 999999.75);
  EXPECT_EQ(data.Find(QStringLiteral("frDBOstalo"))->RowCount(), 1);
  EXPECT_EQ(data.Find(QStringLiteral("frDBOstalo"))->Value(0, QStringLiteral("NAZIV")).toString(),
            QStringLiteral("Primjer obrt Čačić"));
}

TEST_F(PrintReport, PdfHoldsCustomersInvoicesSumsAndTotalsInLocalNotation) {
  Build();
  const QString pdf = prog_.Path(QStringLiteral("izvjestaj.pdf"));
  QString error;
  ASSERT_TRUE(WriteReportPdf(*core_, pdf, &error))
      << error.toStdString() << Messages().toStdString();
  const QString t = PdfText(pdf);
  // Positions in the extracted text stand for the order on paper: A-1 has to follow the first
  // customer's name, A-2 has to come before the second name, and B-7 after it.
  const qsizetype alfa = t.indexOf(QStringLiteral("Alfa d.o.o."));
  const qsizetype beta = t.indexOf(QStringLiteral("Beta j.d.o.o."));
  // indexOf gives -1 for text that is not there, so this stops the test before a missing name is
  // used as a bound.
  ASSERT_GT(alfa, 0);
  ASSERT_GT(beta, alfa);
  EXPECT_GT(t.indexOf(QStringLiteral("A-1")), alfa);
  EXPECT_LT(t.indexOf(QStringLiteral("A-2")), beta);
  EXPECT_GT(t.indexOf(QStringLiteral("B-7")), beta);
  // The amounts hang together: 1.234,50 plus tax of 308,63 is 1.543,13, and less the 100,00 paid
  // it is 1.443,13.
  for (const char* s : {"1.234,50", "308,63", "1.543,13", "100,00", "1.443,13"})
    EXPECT_TRUE(LineWith(t, QStringLiteral("Ukupno kupac 1:")).contains(QString::fromUtf8(s))) << s;
  // The same sums over both customers: 2.001.234,50 + 500.308,63 = 2.501.543,13, less 1.500.100,25
  // gives 1.001.442,88.
  for (const char* s :
       {"2.001.234,50", "500.308,63", "2.501.543,13", "1.500.100,25", "1.001.442,88"})
    EXPECT_TRUE(LineWith(t, QStringLiteral("UKUPNO OBRAZAC:")).contains(QString::fromUtf8(s))) << s;
  // Days of delay against the cut-off date 31.3.2024, computed by the calculation.
  EXPECT_TRUE(LineWith(t, QStringLiteral("A-2")).contains(QStringLiteral(" 31 ")));
  // B-7 is due ten days after it: not late, 0 as in the file.
  EXPECT_TRUE(LineWith(t, QStringLiteral("B-7")).contains(QStringLiteral(" 0 ")));
  // A 0 could also stand in another column of the line, so the negative count is ruled out
  // separately.
  EXPECT_FALSE(LineWith(t, QStringLiteral("B-7")).contains(QStringLiteral("-10")));
  for (const char* s : {"12345678903", "Ilica 1a, Zagreb", "31.3.2024", "Ana Šimić"})
    EXPECT_TRUE(t.contains(QString::fromUtf8(s))) << s;
  EXPECT_TRUE(LineWith(t, QStringLiteral("PDV-om (OPZ)")).contains(QStringLiteral("1.234,50")));
}

// A double keeps 15 digits: 9.999.999.999.999,99 + 0,03 would print as ...000,00. The
// paper, like the summary, has the sum to the cent.
TEST_F(PrintReport, TotalsOfSixteenDigitsPrintToTheCent) {
  // The second character tells the invoices apart: it is a point in the large amount, which
  // becomes A-1, and a comma in 0,03, which becomes A-2. Both belong to one customer, so the
  // customer's sum and the form's total must come out equal.
  for (const char* amount : {"9.999.999.999.999,99", "0,03"})
    Row("Racun", {{"K2", "1"},
                  {"K3", "11111111111"},
                  {"K4", "Alfa d.o.o."},
                  {"R2", amount[1] == ',' ? "A-2" : "A-1"},
                  {"R3", "10.1.2024"},
                  {"R4", "10.2.2024"},
                  {"R6", amount},
                  {"R7", "0,00"},
                  {"R9", "0,00"}});
  Row("Zaglavlje", {{"NaDan", "31.3.2024"}, {"NisuNaplaceniDo", "31.3.2024"}});
  Row("PorezniObveznik", {{"OIB", "12345678903"}, {"Naziv", "Primjer obrt"}});
  Compute();
  // Cents is optional. The next line dereferences it, so an absent value has to end the test here.
  ASSERT_TRUE(core_->Summary.Rows[0].Cents.has_value());
  // In cents: 999,999,999,999,999 + 3 = 1,000,000,000,000,002, a whole number of sixteen digits
  // that a 64-bit integer holds exactly.
  EXPECT_EQ(*core_->Summary.Rows[0].Cents, 1'000'000'000'000'002LL);
  const QString pdf = prog_.Path(QStringLiteral("velik.pdf"));
  QString error;
  ASSERT_TRUE(WriteReportPdf(*core_, pdf, &error))
      << error.toStdString() << Messages().toStdString();
  const QString t = PdfText(pdf);
  EXPECT_TRUE(LineWith(t, QStringLiteral("A-1")).contains(QStringLiteral("9.999.999.999.999,99")))
      << t.toStdString();
  EXPECT_TRUE(LineWith(t, QStringLiteral("A-2")).contains(QStringLiteral("0,03")));
  // The sum is checked in the customer's foot and again in the form's total, because the two lines
  // come from different datasets.
  EXPECT_TRUE(LineWith(t, QStringLiteral("Ukupno kupac 1:"))
                  .contains(QStringLiteral("10.000.000.000.000,02")))
      << t.toStdString();
  EXPECT_TRUE(LineWith(t, QStringLiteral("UKUPNO OBRAZAC:"))
                  .contains(QStringLiteral("10.000.000.000.000,02")))
      << t.toStdString();
}

TEST_F(PrintReport, AHeaderTableWithoutRowsEmptiesTheOtherDataset) {
  Build(false);
  TReportData data;
  ASSERT_TRUE(PrepareReport(*core_, data).IsDone()) << Messages().toStdString();
  // Active with no rows means that the query ran and found nothing. A query that failed leaves its
  // dataset inactive.
  EXPECT_TRUE(data.Find(QStringLiteral("frDBOstalo"))->Active);
  EXPECT_EQ(data.Find(QStringLiteral("frDBOstalo"))->RowCount(), 0);
  const QString pdf = prog_.Path(QStringLiteral("o.pdf"));
  QString error;
  // Prints the data prepared above. WriteReportPdf would prepare its own from the core.
  ASSERT_TRUE(WriteReportPdfFile(data, pdf, &error)) << error.toStdString();
  const QString t = PdfText(pdf);
  EXPECT_TRUE(t.contains(QStringLiteral("Alfa d.o.o.")));
  EXPECT_FALSE(t.contains(QStringLiteral("Primjer obrt")));
}

TEST_F(PrintReport, AFailingQueryIsShownAndTheRestStillPrints) {
  Build();
  // Dropped after Build has filled it, so the calculation is complete and just the report's own
  // queries meet the missing table.
  ASSERT_TRUE(ExecSql(*fw_, QStringLiteral("drop table racun_copy"))) << Messages().toStdString();
  TReportData data;
  // Failing queries do not fail the step: it reports done and leaves their datasets inactive.
  // Layout faults are treated differently and make the result a failure.
  ASSERT_TRUE(PrepareReport(*core_, data).IsDone()) << Messages().toStdString();
  // qrepRacun, qrepKupacSum and qrepKupacSumAll read RACUN_COPY.
  ASSERT_EQ(prog_.Prompts.Messages.size(), 3) << Messages().toStdString();
  for (const QString& m : prog_.Prompts.Messages)
    EXPECT_TRUE(m.contains(QStringLiteral(" error raised, with message : "))) << m.toStdString();
  EXPECT_TRUE(data.Find(QStringLiteral("frDBKupac"))->Active);
  EXPECT_FALSE(data.Find(QStringLiteral("frDBRacun"))->Active);
  EXPECT_TRUE(data.Find(QStringLiteral("frDBOstalo"))->Active);
  const QString pdf = prog_.Path(QStringLiteral("f.pdf"));
  QString error;
  ASSERT_TRUE(WriteReportPdfFile(data, pdf, &error)) << error.toStdString();
  const QString t = PdfText(pdf);
  EXPECT_TRUE(t.contains(QStringLiteral("Beta j.d.o.o.")));
  // The customer still prints from its own dataset, while its invoice number is gone with the
  // invoice dataset.
  EXPECT_FALSE(t.contains(QStringLiteral("B-7")));
}

// One state of the layout file, and the part of the message that has to name what is wrong with
// it.
struct TLayoutFileCase {
  const char* name;
  const char* content;  // nullptr: no file
  const char* fragment;
};

class PrintReportLayouts : public PrintReport,
                           public ::testing::WithParamInterface<TLayoutFileCase> {};

TEST_P(PrintReportLayouts, AFaultyLayoutIsNamedAndNothingIsShown) {
  Build();
  // Removed for all cases: the missing case needs nothing else, and the others write their own
  // content in its place.
  QFile::remove(LayoutFile());
  if (GetParam().content) {
    QFile f(LayoutFile());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(GetParam().content);
  }
  TReportData data;
  const kavrel::StepResult r = PrepareReport(*core_, data);
  EXPECT_TRUE(r.IsFailed());
  EXPECT_TRUE(data.DataReady);  // the layout editor can still be opened on it
  // The reason is the result's; the caller shows it, the step shows nothing.
  EXPECT_TRUE(prog_.Prompts.Messages.isEmpty()) << prog_.Prompts.Messages.join('\n').toStdString();
  const QString m = r.Message;
  EXPECT_TRUE(m.contains(QDir::toNativeSeparators(LayoutFile()))) << m.toStdString();
  // The message must carry both the path and the reason. For a layout that is not XML the reason
  // includes the row, here row 1.
  EXPECT_TRUE(m.contains(QString::fromUtf8(GetParam().fragment))) << m.toStdString();
  QString error;
  // The PDF path prepares the report again, meets the same fault and must stop before it creates
  // the target.
  EXPECT_FALSE(WriteReportPdf(*core_, prog_.Path(QStringLiteral("l.pdf")), &error));
  EXPECT_FALSE(QFile::exists(prog_.Path(QStringLiteral("l.pdf"))));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PrintReportLayouts,
    ::testing::Values(TLayoutFileCase{"missing", nullptr, "ne postoji"},
                      TLayoutFileCase{"garbage", "\x01\x02 not a layout", "nije ispravan: redak 1"},
                      TLayoutFileCase{
                          "unknown_field",
                          "<report><band kind=\"title\" height=\"5\"><text x=\"0\" y=\"0\" w=\"9\" "
                          "h=\"5\">[frDBKupac.K10]</text></band></report>",
                          "nema polje \"K10\""}),
    [](const ::testing::TestParamInfo<TLayoutFileCase>& info) { return info.param.name; });

TEST_F(PrintReport, APdfThatCannotBeWrittenLeavesTheOldFile) {
  Build();
  const QString pdf = prog_.Path(QStringLiteral("old.pdf"));
  {
    // The braces close the file, which flushes it. Without them the three bytes might still be in
    // the buffer when the report is written and read back.
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("old");
  }
  // A layout fault after the target exists: the old file stays as it was.
  QFile::remove(LayoutFile());
  QString error;
  EXPECT_FALSE(WriteReportPdf(*core_, pdf, &error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_EQ(ReadAll(pdf), QByteArray("old"));
  // A folder that does not exist.
  TReportData data = MakeReport(GeneratedCustomers(1, 1));
  // The generated data is complete and needs no database, so the folder is what makes this call
  // fail.
  EXPECT_FALSE(WriteReportPdfFile(data, prog_.Path(QStringLiteral("none/x.pdf")), &error));
  EXPECT_FALSE(error.isEmpty());
  // No temporary files are left beside the target.
  EXPECT_EQ(QDir(prog_.Root()).entryList({QStringLiteral("*.pdf*")}, QDir::Files),
            QStringList{QStringLiteral("old.pdf")});
}

TEST_F(PrintReport, TheSampleReportPrintsEveryCustomerWithItsInvoicesAndSums) {
  LoadXmlReport(*core_, core_->SampleXml(), nullptr);
  Compute();
  const QString pdf = prog_.Path(QStringLiteral("primjer.pdf"));
  QString error;
  ASSERT_TRUE(WriteReportPdf(*core_, pdf, &error))
      << error.toStdString() << Messages().toStdString();
  // The pages are joined into one text so that positions can be compared across page breaks; a
  // customer may begin on one page and end on the next.
  const QString t = PdfPages(pdf).join(QChar('\n'));

  // What the calculation put into the database, formatted the way the form shows it.
  auto money = [](const QVariant& v) {
    return FormatFloat(QStringLiteral("#,##0.00"), v.toDouble(), UtilsInfo().LocalFormat);
  };
  TFW_Query kupci(fw_->Connection);
  // The order must be that of the printed report, because the search below moves forward through
  // the text and does not go back.
  ASSERT_TRUE(kupci.Open(QStringLiteral("select K1, K4 from kupac order by K1")));
  int customers = 0;
  // Where the search for the next customer begins. Starting at the previous foot keeps a name that
  // appeared earlier from matching.
  qsizetype at = 0;
  for (; !kupci.Eof(); kupci.Next(), ++customers) {
    const QString k1 = kupci.Value(0).toString();
    const QString name = kupci.Value(1).toString();
    const qsizetype head = t.indexOf(name, at);
    ASSERT_GE(head, at) << name.toStdString();
    // The colon closes the number. Without it the label of customer 1 would also match that of
    // customer 10.
    const QString sumLabel = QStringLiteral("Ukupno kupac %1:").arg(k1);
    const qsizetype foot = t.indexOf(sumLabel, head);
    ASSERT_GT(foot, head) << sumLabel.toStdString();
    TFW_Query racuni(fw_->Connection);
    ASSERT_TRUE(racuni.Open(QStringLiteral("select R2 from racun_copy where K1 = %1 order by R1")
                                .arg(kupci.Value(0).toInt())));
    for (; !racuni.Eof(); racuni.Next()) {
      // The first match after the customer's name has to lie before the customer's foot. A number
      // that is not found gives -1 and fails on the lower bound.
      const qsizetype inv = t.indexOf(racuni.Value(0).toString(), head);
      EXPECT_TRUE(inv > head && inv < foot) << racuni.Value(0).toString().toStdString();
    }
    // The database adds up the invoices itself here, so the printed foot is compared with a sum
    // that does not come from the report's datasets.
    TFW_Query sums(fw_->Connection);
    ASSERT_TRUE(sums.Open(QStringLiteral("select sum(R6), sum(R7), sum(R8), sum(R9), sum(R10) "
                                         "from racun_copy where K1 = %1")
                              .arg(kupci.Value(0).toInt())));
    // The text is cut at this foot first, so the line found is this customer's and not an earlier
    // one.
    const QString sumLine = LineWith(t.mid(foot), sumLabel);
    for (int i = 0; i < 5; ++i)
      EXPECT_TRUE(sumLine.contains(money(sums.Value(i)))) << sumLine.toStdString();
    at = foot;
  }
  // With an empty customer table the loop would check nothing and pass, so a minimum is asked for.
  EXPECT_GE(customers, 2);
  TFW_Query tijelo(fw_->Connection);
  // The form's totals are taken from the stored table, not added up again, and must appear on the
  // printed total line.
  ASSERT_TRUE(tijelo.Open(QStringLiteral("select R6, R7, R8, R9, R10 from tijelo")));
  const QString totals = LineWith(t, QStringLiteral("UKUPNO OBRAZAC:"));
  for (int i = 0; i < 5; ++i)
    EXPECT_TRUE(totals.contains(money(tijelo.Value(i)))) << totals.toStdString();
  EXPECT_TRUE(t.contains(QStringLiteral("Papirnica Lipovac d.o.o.")));
  EXPECT_TRUE(t.contains(QStringLiteral("52039174864")));
}

TEST_F(PrintReport, ThreeHundredInvoicesSpanPagesWithTheHeadOnEach) {
  // 30 customers with 10 invoices make 300. At 100,00 plus 25,00 tax they come to 37.500,00 with
  // tax, of which the tax is 7.500,00; the values entered in Tijelo below match this.
  for (int c = 1; c <= 30; ++c)
    for (int i = 1; i <= 10; ++i) {
      // Customers get the numbers 10000000001 to 10000000030, eleven digits each and no two alike,
      // so their invoices do not merge into one customer.
      const QByteArray k3 = QByteArray::number(10000000000LL + c);
      const QByteArray name = "Kupac " + QByteArray::number(c);
      // Customer and counter together keep the invoice numbers distinct, from N1-1 to N30-10.
      const QByteArray r2 = "N" + QByteArray::number(c) + "-" + QByteArray::number(i);
      Row("Racun", {{"K2", "1"},
                    {"K3", k3.constData()},
                    {"K4", name.constData()},
                    {"R2", r2.constData()},
                    {"R3", "2.1.2024"},
                    {"R4", "2.2.2024"},
                    {"R6", "100,00"},
                    {"R7", "25,00"},
                    {"R9", "0,00"}});
    }
  Row("Zaglavlje", {{"NaDan", "31.3.2024"}, {"NisuNaplaceniDo", "31.3.2024"}});
  Row("PorezniObveznik", {{"OIB", "12345678903"}, {"Naziv", "Primjer obrt Čačić"}});
  Row("Adresa", {{"Mjesto", "Zagreb"}, {"Ulica", "Ilica"}, {"Broj", "1a"}});
  Row("IzvjesceSastavio", {{"Ime", "Ana"}, {"Prezime", "Šimić"}});
  Row("Tijelo", {{"OPZUkupanIznosRacunaSPdv", "37.500,00"}, {"OPZUkupanIznosPdv", "7.500,00"}});
  Compute();
  const QString pdf = prog_.Path(QStringLiteral("300.pdf"));
  QString error;
  ASSERT_TRUE(WriteReportPdf(*core_, pdf, &error)) << error.toStdString();
  const QStringList pages = PdfPages(pdf);
  ASSERT_GE(pages.size(), 4);
  // Page p has to say p + 1 of the total. That total is known only once the whole report is laid
  // out, so a count taken too early would show up here.
  for (int p = 0; p < pages.size(); ++p) {
    EXPECT_TRUE(pages[p].contains(QStringLiteral("Primjer obrt Čačić, OIB 12345678903"))) << p;
    EXPECT_TRUE(
        pages[p].contains(QStringLiteral("Stranica %1 od %2").arg(p + 1).arg(pages.size())));
  }
  // The form's total belongs at the very end, so it is looked for on the last page alone.
  EXPECT_TRUE(LineWith(pages.last(), QStringLiteral("UKUPNO OBRAZAC:"))
                  .contains(QStringLiteral("37.500,00")));
}

}  // namespace
