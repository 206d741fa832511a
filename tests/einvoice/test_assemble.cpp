// The rules from documents and payments to the report's invoices, on documents made here.
#include <gtest/gtest.h>

#include "einvoice/assemble.h"
#include "einvoice/money.h"

using namespace kavrel::einv;

namespace {

// Makes a document that passes without findings, so that a test can break exactly one thing in it.
// The default due date lies before the NisuNaplaceniDo of Options(), which puts the invoice in the
// report while it is unpaid.
TUblDocument Doc(const QString& id, const QString& net, const QString& vat,
                 const QString& due = QStringLiteral("2026-02-15")) {
  TUblDocument d;
  d.File = QStringLiteral("/r/") + id + QStringLiteral(".xml");
  d.Line = 2;
  d.Id = id;
  d.IssueDate = QStringLiteral("2026-01-15");
  d.DueDate = due;
  d.TypeCode = QStringLiteral("380");
  d.DocumentCurrency = QStringLiteral("EUR");
  d.TaxExclusive = net;
  d.TaxTotals.push_back({vat, QStringLiteral("EUR")});
  qint64 a = 0, b = 0;
  ParseCents(net, &a);
  ParseCents(vat, &b);
  // The total is worked out in whole cents, so it always agrees with its parts: "100.00" and
  // "25.00" become 10000 and 2500, and 12500 is written as "125.00". A test that needs a wrong
  // total has to set it afterwards, as the SUMS document does.
  d.TaxInclusive = CentsText(a + b);
  d.Seller.VatId = QStringLiteral("HR52601815906");
  d.Seller.RegistrationName = QStringLiteral("Prodavatelj d.o.o.");
  d.Buyer.VatId = QStringLiteral("HR48271639504");
  d.Buyer.RegistrationName = QStringLiteral("Kupac d.o.o.");
  return d;
}

// Text and refs are separate because an invoice can be named in either. The default date lies
// within the limit of Options(), and Matching looks for it in the warnings as "01.03.2026.".
TPayment Pay(qint64 cents, const QString& text, const QStringList& refs = {},
             QDate date = QDate(2026, 3, 1)) {
  TPayment p;
  p.File = QStringLiteral("izvod.xml");
  p.Line = 5;
  p.BookingDate = date;
  p.Cents = cents;
  p.AmountText = CentsText(cents);
  p.Currency = QStringLiteral("EUR");
  p.Text = text;
  p.References = refs;
  p.Payer = QStringLiteral("Kupac d.o.o.");
  return p;
}

// The dates draw two limits. Issue dates count up to DatumDo, 31 March, while due dates and
// payments count up to NisuNaplaceniDo, 20 April. The tests place their dates one day past these
// limits.
TAssembleOptions Options() {
  TAssembleOptions o;
  o.DatumOd = QDate(2026, 1, 1);
  o.DatumDo = QDate(2026, 3, 31);
  o.NaDan = QDate(2026, 3, 31);
  o.NisuNaplaceniDo = QDate(2026, 4, 20);
  return o;
}

// Returns a pointer into a.Lines, valid only as long as that TAssembled lives unchanged. A null
// result means that the invoice is not in the report, which the tests read as paid.
const TReportLine* LineOf(const TAssembled& a, const QString& number) {
  for (const TReportLine& l : a.Lines)
    if (l.R2 == number) return &l;
  return nullptr;
}

// Two invoices of 125.00 with references in the Croatian model HR01; payments written as
// banks and people write them.
struct TPayCase {
  // Cents is the amount paid. Text and Ref are the two places where the payer may name an invoice,
  // and an empty one was left blank.
  const char* Name;
  qint64 Cents;
  const char* Text;
  const char* Ref;
  qint64 PaidA, PaidB;  // R9 expected; -1: not in the report (paid)
  int Warnings;
};

class Matching : public testing::TestWithParam<TPayCase> {};

TEST_P(Matching, PaysWhatTheReferenceNamesAndNeverGuesses) {
  std::vector<TUblDocument> docs = {
      Doc(QStringLiteral("1-1-1"), QStringLiteral("100.00"), QStringLiteral("25.00")),
      Doc(QStringLiteral("R-2026-0002"), QStringLiteral("100.00"), QStringLiteral("25.00"))};
  docs[0].PaymentIds << QStringLiteral("HR01 1234-2026");
  docs[1].PaymentIds << QStringLiteral("HR00 555");
  const TPayCase& c = GetParam();
  QStringList refs;
  // An empty Ref gives an empty list, not a list holding one empty text, so the case really stands
  // for a payment without a reference.
  if (*c.Ref) refs << QString::fromUtf8(c.Ref);
  const TAssembled a = Assemble(docs, {Pay(c.Cents, QString::fromUtf8(c.Text), refs)}, Options());
  const TReportLine* la = LineOf(a, QStringLiteral("1-1-1"));
  const TReportLine* lb = LineOf(a, QStringLiteral("R-2026-0002"));
  // An invoice that is not in the report is read as -1, which keeps "paid in full" apart from "in
  // the report with nothing paid", which is 0.
  EXPECT_EQ(la ? la->R9 : -1, c.PaidA);
  EXPECT_EQ(lb ? lb->R9 : -1, c.PaidB);
  EXPECT_EQ(static_cast<int>(a.Findings.size()), c.Warnings);
  for (const TEFinding& f : a.Findings) {
    // A payment that cannot be matched is a warning and not an error: the report is still made,
    // and the user decides what the payment was for.
    EXPECT_FALSE(f.Error);
    // The user is told date, amount, payer and text.
    EXPECT_TRUE(f.Problem.contains(QStringLiteral("01.03.2026."))) << f.Problem.toStdString();
    EXPECT_TRUE(f.Problem.contains(QStringLiteral("Kupac d.o.o.")));
  }
}

// Each invoice is 12500 cents. A payment of 25000 naming both covers them exactly, so both leave
// the report. With 20000 the split would be a guess, so neither gets anything and one warning is
// given. A payment of 13000 for the first settles it, and the 500 left over brings the warning.
// "HR99" has nothing after the model and so names no invoice.
INSTANTIATE_TEST_SUITE_P(
    Table, Matching,
    testing::Values(
        TPayCase{"ModelApart", 5000, "", "HR01 1234-2026", 5000, 0, 0},
        TPayCase{"ModelTogether", 5000, "", "HR011234-2026", 5000, 0, 0},
        TPayCase{"ModelLeftOut", 5000, "", "1234-2026", 5000, 0, 0},
        TPayCase{"ReferenceInText", 5000, "poziv na broj HR01 1234-2026", "", 5000, 0, 0},
        TPayCase{"NumberInText", 5000, "Plaćanje računa br. r-2026-0002.", "", 0, 5000, 0},
        TPayCase{"WholeAmountLeavesTheReport", 12500, "", "HR00 555", 0, -1, 0},
        TPayCase{"OneForTwoExactly", 25000, "racuni 1-1-1 i R-2026-0002", "", -1, -1, 0},
        TPayCase{"OneForTwoNotAddingUp", 20000, "racuni 1-1-1 i R-2026-0002", "", 0, 0, 1},
        TPayCase{"NothingNamed", 5000, "uplata po ugovoru", "", 0, 0, 1},
        TPayCase{"NoReferenceModel", 5000, "", "HR99", 0, 0, 1},
        TPayCase{"Overpaid", 13000, "", "HR01 1234-2026", -1, 0, 1}),
    [](const testing::TestParamInfo<TPayCase>& i) { return std::string(i.param.Name); });

TEST(Assemble, APaymentAfterNisuNaplaceniDoDoesNotCount) {
  std::vector<TUblDocument> docs = {
      Doc(QStringLiteral("A"), QStringLiteral("100.00"), QStringLiteral("25.00"))};
  docs[0].PaymentIds << QStringLiteral("HR01 77");
  const TAssembled a =
      Assemble(docs,
               {Pay(1000, QString(), {QStringLiteral("HR01 77")}, QDate(2026, 4, 20)),
                Pay(2000, QString(), {QStringLiteral("HR01 77")}, QDate(2026, 4, 21))},
               Options());
  ASSERT_EQ(a.Lines.size(), 1u);
  // The payment of 20 April, the last day, still counts. The one a day later is only counted in
  // Late, so R9 is 1000 and not 3000.
  EXPECT_EQ(a.Lines[0].R9, 1000);
  EXPECT_EQ(a.Late, 1);
}

TEST(Assemble, CreditNotesReduceTheInvoiceTheyName) {
  std::vector<TUblDocument> docs = {
      Doc(QStringLiteral("A"), QStringLiteral("100.00"), QStringLiteral("25.00")),
      Doc(QStringLiteral("B"), QStringLiteral("40.00"), QStringLiteral("10.00")),
      Doc(QStringLiteral("CN1"), QStringLiteral("20.00"), QStringLiteral("5.00")),
      Doc(QStringLiteral("CN2"), QStringLiteral("40.00"), QStringLiteral("10.00")),
      Doc(QStringLiteral("CN3"), QStringLiteral("1.00"), QStringLiteral("0.25")),
      Doc(QStringLiteral("CN4"), QStringLiteral("1.00"), QStringLiteral("0.25"))};
  docs[2].CreditNoteDocument = true;
  docs[2].BillingReferences << QStringLiteral("A");
  // A credit note is recognised in two ways, by the kind of document or by type code 381 in an
  // ordinary invoice. CN1 and CN2 cover one each.
  docs[3].TypeCode = QStringLiteral("381");  // an Invoice document of type credit note
  docs[3].BillingReferences << QStringLiteral("B");
  docs[4].CreditNoteDocument = true;  // no reference
  docs[5].CreditNoteDocument = true;
  docs[5].BillingReferences << QStringLiteral("ZZZ");
  const TAssembled a = Assemble(docs, {}, Options());
  // CN2 takes all of the 50.00 off B, so B drops out and only A is left. Credit notes never become
  // lines of their own.
  ASSERT_EQ(a.Lines.size(), 1u);
  EXPECT_EQ(a.Lines[0].R2, QStringLiteral("A"));
  // Net and tax are reduced separately: 100.00 less 20.00 gives 8000 cents, and 25.00 less 5.00
  // gives 2000.
  EXPECT_EQ(a.Lines[0].R6, 8000);
  EXPECT_EQ(a.Lines[0].R7, 2000);
  EXPECT_EQ(a.Credited, 1);
  ASSERT_EQ(a.Findings.size(), 2u);
  EXPECT_EQ(a.Findings[0].Invoice, QStringLiteral("CN3"));
  // Both named: the credit note and the invoice it refers to.
  EXPECT_TRUE(a.Findings[1].Problem.contains(QStringLiteral("CN4")));
  EXPECT_TRUE(a.Findings[1].Problem.contains(QStringLiteral("ZZZ")));
}

TEST(Assemble, ACorrectedInvoiceReplacesTheOneItNames) {
  std::vector<TUblDocument> docs = {
      Doc(QStringLiteral("A"), QStringLiteral("100.00"), QStringLiteral("25.00")),
      Doc(QStringLiteral("A-ISP"), QStringLiteral("80.00"), QStringLiteral("20.00"))};
  docs[0].PaymentIds << QStringLiteral("HR01 1");
  // Type code 384 together with a billing reference makes this document take the place of A. The
  // correction has no payment reference of its own, so the payment below can reach it only through
  // A.
  docs[1].TypeCode = QStringLiteral("384");
  docs[1].BillingReferences << QStringLiteral("A");
  // Paid against the original's reference: goes to the correction.
  const TAssembled a =
      Assemble(docs, {Pay(3000, QString(), {QStringLiteral("HR01 1")})}, Options());
  ASSERT_EQ(a.Lines.size(), 1u);
  EXPECT_EQ(a.Lines[0].R2, QStringLiteral("A-ISP"));
  // The amount is the correction's own 80.00. It is neither added to the 100.00 of A nor taken off
  // it.
  EXPECT_EQ(a.Lines[0].R6, 8000);
  EXPECT_EQ(a.Lines[0].R9, 3000);
}

TEST(Assemble, WhatIsLeftOutAndWhatIsAFinding) {
  std::vector<TUblDocument> docs = {
      Doc(QStringLiteral("NOTDUE"), QStringLiteral("1.00"), QStringLiteral("0.25"),
          QStringLiteral("2026-04-21")),
      Doc(QStringLiteral("LATE"), QStringLiteral("1.00"), QStringLiteral("0.25")),
      Doc(QStringLiteral("USD"), QStringLiteral("1.00"), QStringLiteral("0.25")),
      Doc(QStringLiteral("NODUE"), QStringLiteral("1.00"), QStringLiteral("0.25"), QString()),
      Doc(QStringLiteral("SUMS"), QStringLiteral("1.00"), QStringLiteral("0.25")),
      Doc(QStringLiteral("PREPAID"), QStringLiteral("1.00"), QStringLiteral("0.25"))};
  // From here on each document gets a single deviation. LATE is issued one day after the period,
  // SUMS states 1.24 where 1.00 and 0.25 make 1.25, and PREPAID is already paid in full. NOTDUE
  // and NODUE got theirs through the due date above.
  docs[1].IssueDate = QStringLiteral("2026-04-01");
  docs[2].DocumentCurrency = QStringLiteral("USD");
  docs[4].TaxInclusive = QStringLiteral("1.24");
  docs[5].Prepaid = QStringLiteral("1.25");
  const TAssembled a = Assemble(docs, {}, Options());
  EXPECT_EQ(a.NotDue, 1);
  EXPECT_EQ(a.AfterPeriod, 1);
  EXPECT_EQ(a.Paid, 1);
  // A finding does not by itself keep an invoice out: NODUE is reported although its due date is
  // missing, and R4 is then an invalid date.
  ASSERT_EQ(a.Lines.size(), 2u);
  EXPECT_EQ(a.Lines[0].R2, QStringLiteral("NODUE"));
  EXPECT_FALSE(a.Lines[0].R4.isValid());
  QStringList terms;
  for (const TEFinding& f : a.Findings) {
    EXPECT_TRUE(f.Error);
    EXPECT_TRUE(f.Place.contains(QStringLiteral(".xml"))) << f.Place.toStdString();
    // Only the first word of the term is kept, the BT number, so the wording after it may change
    // without breaking the test.
    terms << f.Term.section(QLatin1Char(' '), 0, 0) + QLatin1Char(':') + f.Invoice;
  }
  // Sorting makes the check independent of the order in which the findings were made. The order is
  // that of text, so BT-112 comes before BT-5.
  terms.sort();
  EXPECT_EQ(terms, QStringList({QStringLiteral("BT-112:SUMS"), QStringLiteral("BT-5:USD"),
                                QStringLiteral("BT-9:NODUE")}));
}

// Vat and Legal are the two numbers a document may give for the buyer. K2 is the expected kind,
// from 1 to 3, and K3 the number to report with it.
struct TBuyerCase {
  const char* Vat;
  const char* Legal;
  int K2;
  const char* K3;
};

class Buyers : public testing::TestWithParam<TBuyerCase> {};

TEST_P(Buyers, AreKindedByTheirTaxNumber) {
  TUblParty p;
  p.VatId = QString::fromUtf8(GetParam().Vat);
  p.LegalId = QString::fromUtf8(GetParam().Legal);
  int k2 = 0;
  QString k3;
  BuyerTaxNumber(p, &k2, &k3);
  EXPECT_EQ(k2, GetParam().K2);
  EXPECT_EQ(k3, QString::fromUtf8(GetParam().K3));
}

// A Croatian number is kind 1 and loses its prefix, also when written "hr " with a blank. Numbers
// of other EU states, here DE and ATU, are kind 2 and keep theirs. The rest, such as GB and CHE,
// are kind 3. The legal number is used when the VAT number is empty, and a buyer with neither is
// kind 3 with an empty number.
INSTANTIATE_TEST_SUITE_P(Table, Buyers,
                         testing::Values(TBuyerCase{"HR48271639504", "", 1, "48271639504"},
                                         TBuyerCase{"hr 48271639504", "", 1, "48271639504"},
                                         TBuyerCase{"", "48271639504", 1, "48271639504"},
                                         TBuyerCase{"DE123456789", "", 2, "DE123456789"},
                                         TBuyerCase{"ATU12345678", "", 2, "ATU12345678"},
                                         TBuyerCase{"GB123456789", "", 3, "GB123456789"},
                                         TBuyerCase{"", "CHE-123.456.788", 3, "CHE-123.456.788"},
                                         TBuyerCase{"", "", 3, ""}));

TEST(Assemble, SeveralSellersAreNamed) {
  std::vector<TUblDocument> docs = {
      Doc(QStringLiteral("A"), QStringLiteral("1.00"), QStringLiteral("0.25")),
      Doc(QStringLiteral("B"), QStringLiteral("1.00"), QStringLiteral("0.25"))};
  docs[1].Seller.VatId = QStringLiteral("HR48271639504");
  docs[1].Seller.RegistrationName = QStringLiteral("Drugi d.o.o.");
  const TAssembled a = Assemble(docs, {}, Options());
  // Documents of different sellers are not refused. Each seller is listed, so the caller can see
  // that more than one is involved.
  ASSERT_EQ(a.Sellers.size(), 2);
  EXPECT_TRUE(a.Sellers[1].contains(QStringLiteral("Drugi d.o.o.")));
}

}  // namespace
