// The readers of outside files: UBL invoices and credit notes, camt.053 statements in two
// layouts, the payments sheet, and the bounds on hostile XML.
#include <gtest/gtest.h>

#include "einvoice/camt.h"
#include "einvoice/money.h"
#include "einvoice/ubl.h"

using namespace kavrel::einv;

namespace {

// The invoice holds decoys for a reader that goes by element name alone. cbc:ID also stands in the
// document reference, in the tax schemes and in the line, yet the document's Id must come out as
// R-2026-0041. The word @ATTACHMENT@ is a placeholder which Invoice() fills, so change both
// together.
const char kInvoice[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<Invoice xmlns="urn:oasis:names:specification:ubl:schema:xsd:Invoice-2"
 xmlns:cac="urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2"
 xmlns:cbc="urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2">
 <cbc:ID>R-2026-0041</cbc:ID><cbc:IssueDate>2026-01-15</cbc:IssueDate>
 <cbc:DueDate>2026-02-14</cbc:DueDate><cbc:InvoiceTypeCode>380</cbc:InvoiceTypeCode>
 <cbc:DocumentCurrencyCode>EUR</cbc:DocumentCurrencyCode>
 <cac:AdditionalDocumentReference><cbc:ID>x</cbc:ID><cac:Attachment>
 <cbc:EmbeddedDocumentBinaryObject mimeCode="application/pdf">@ATTACHMENT@</cbc:EmbeddedDocumentBinaryObject>
 </cac:Attachment></cac:AdditionalDocumentReference>
 <cac:AccountingSupplierParty><cac:Party><cbc:EndpointID schemeID="9934">52601815906</cbc:EndpointID>
  <cac:PostalAddress><cbc:StreetName>Ulica Ivana Gundulića 24</cbc:StreetName><cbc:CityName>Osijek</cbc:CityName></cac:PostalAddress>
  <cac:PartyTaxScheme><cbc:CompanyID>HR52601815906</cbc:CompanyID><cac:TaxScheme><cbc:ID>VAT</cbc:ID></cac:TaxScheme></cac:PartyTaxScheme>
  <cac:PartyLegalEntity><cbc:RegistrationName>Papirnica &amp; Co d.o.o.</cbc:RegistrationName></cac:PartyLegalEntity>
 </cac:Party></cac:AccountingSupplierParty>
 <cac:AccountingCustomerParty><cac:Party>
  <cac:PartyTaxScheme><cbc:CompanyID>12345</cbc:CompanyID><cac:TaxScheme><cbc:ID>FRE</cbc:ID></cac:TaxScheme></cac:PartyTaxScheme>
  <cac:PartyTaxScheme><cbc:CompanyID>DE123456789</cbc:CompanyID><cac:TaxScheme><cbc:ID>VAT</cbc:ID></cac:TaxScheme></cac:PartyTaxScheme>
  <cac:PartyLegalEntity><cbc:RegistrationName>Müller GmbH</cbc:RegistrationName></cac:PartyLegalEntity>
 </cac:Party></cac:AccountingCustomerParty>
 <cac:PaymentMeans><cbc:PaymentMeansCode>30</cbc:PaymentMeansCode><cbc:PaymentID>HR01 1234-2026</cbc:PaymentID></cac:PaymentMeans>
 <cac:TaxTotal><cbc:TaxAmount currencyID="EUR">250.00</cbc:TaxAmount>
  <cac:TaxSubtotal><cbc:TaxAmount currencyID="EUR">999.99</cbc:TaxAmount></cac:TaxSubtotal></cac:TaxTotal>
 <cac:TaxTotal><cbc:TaxAmount currencyID="USD">270.00</cbc:TaxAmount></cac:TaxTotal>
 <cac:LegalMonetaryTotal><cbc:TaxExclusiveAmount currencyID="EUR">1000.00</cbc:TaxExclusiveAmount>
  <cbc:TaxInclusiveAmount currencyID="EUR">1250.00</cbc:TaxInclusiveAmount>
  <cbc:PrepaidAmount currencyID="EUR">100.00</cbc:PrepaidAmount></cac:LegalMonetaryTotal>
 <cac:InvoiceLine><cbc:ID>1</cbc:ID><cbc:LineExtensionAmount currencyID="EUR">1000.00</cbc:LineExtensionAmount></cac:InvoiceLine>
</Invoice>
)";

// Replaces the placeholder in a fresh copy of the template, so each call starts from an unchanged
// kInvoice and one test's attachment can't reach another.
QByteArray Invoice(const QByteArray& attachment = "QUJD") {
  return QByteArray(kInvoice).replace("@ATTACHMENT@", attachment);
}

TEST(UblReader, ReadsTheBusinessTermsTheReportNeeds) {
  const TUblRead r = ReadUblBytes(Invoice(), QStringLiteral("r.xml"));
  // Fatal on purpose: the field checks below mean nothing unless a document was read, and the
  // reader's own error text shows why it was not.
  ASSERT_EQ(r.Kind, TUblKind::Document) << r.Error.toStdString();
  const TUblDocument& d = r.Doc;
  EXPECT_EQ(d.Id, QStringLiteral("R-2026-0041"));
  EXPECT_EQ(d.IssueDate, QStringLiteral("2026-01-15"));
  EXPECT_EQ(d.DueDate, QStringLiteral("2026-02-14"));
  EXPECT_EQ(d.TypeCode, QStringLiteral("380"));
  // Amounts come back as the text in the file, trailing zeros included, not as numbers. Comparing
  // with "1000" or "1000.0" would fail.
  EXPECT_EQ(d.TaxExclusive, QStringLiteral("1000.00"));
  EXPECT_EQ(d.TaxInclusive, QStringLiteral("1250.00"));
  EXPECT_EQ(d.Prepaid, QStringLiteral("100.00"));
  // The TaxTotal's own amounts, not its subtotals'.
  ASSERT_EQ(d.TaxTotals.size(), 2u);
  // If the subtotal overwrote its parent, this would be 999.99; if it counted as a total of its
  // own, the size above would be 3.
  EXPECT_EQ(d.TaxTotals[0].Amount, QStringLiteral("250.00"));
  // Both totals are kept in document order, each with the currencyID of its amount. That is what
  // lets a caller tell the 250.00 EUR from the 270.00 USD.
  EXPECT_EQ(d.TaxTotals[1].Currency, QStringLiteral("USD"));
  // The inner space stays. The camt test below expects the very same string from a statement that
  // carries the type and the number in separate elements, so the two sides can be compared.
  EXPECT_EQ(d.PaymentIds, QStringList{QStringLiteral("HR01 1234-2026")});
  // The supplier's EndpointID holds the same digits without the country prefix; the expected value
  // shows that the tax scheme's CompanyID is the one taken.
  EXPECT_EQ(d.Seller.VatId, QStringLiteral("HR52601815906"));
  // The file has &amp;amp; here. XML's predefined entities must be decoded, while entities
  // declared in a DOCTYPE make the document Broken, as the hostile cases below require.
  EXPECT_EQ(d.Seller.ShownName(), QStringLiteral("Papirnica & Co d.o.o."));
  EXPECT_EQ(d.Seller.Street, QStringLiteral("Ulica Ivana Gundulića 24"));
  // The VAT scheme's number, though another scheme's came first.
  EXPECT_EQ(d.Buyer.VatId, QStringLiteral("DE123456789"));
  EXPECT_EQ(d.Buyer.ShownName(), QStringLiteral("Müller GmbH"));
}

TEST(UblReader, ALargeAttachmentIsReadPastNotRefused) {
  // Beyond libxml2's own bound on one text node (10 MB) when a tree is built.
  const QByteArray big(12 * 1024 * 1024, 'A');
  const TUblRead r = ReadUblBytes(Invoice(big), QStringLiteral("r.xml"));
  ASSERT_EQ(r.Kind, TUblKind::Document) << r.Error.toStdString();
  // This amount stands after the attachment in the file, so having it shows that the reader went
  // on past the 12 MB of text instead of stopping there.
  EXPECT_EQ(r.Doc.TaxExclusive, QStringLiteral("1000.00"));
}

// One input that must not be read as an invoice, with the verdict it must get. Name becomes part
// of the test's name, so it has to be unique and made of letters and digits.
struct THostile {
  const char* Name;
  // Turned into a QByteArray up to the first zero byte, so an input with a zero byte inside can't
  // be given this way.
  const char* Bytes;
  TUblKind Kind;
};

class UblHostile : public testing::TestWithParam<THostile> {};

TEST_P(UblHostile, IsNamedNeverTaken) {
  const TUblRead r = ReadUblBytes(QByteArray(GetParam().Bytes), QStringLiteral("h.xml"));
  EXPECT_EQ(r.Kind, GetParam().Kind) << r.Error.toStdString();
  // Holds for the refused documents too: OtherXml and BillionLaughs both contain an ID element,
  // and nothing of it may be left in Doc.
  EXPECT_TRUE(r.Doc.Id.isEmpty());
}

// The verdicts form three steps. NotXml is input that isn't XML at all, the empty one included.
// OtherXml is well-formed but has a different root name or namespace, so an Invoice in urn:x
// belongs here. Broken has the right root but can't be read to its end. In BillionLaughs, b would
// expand to 8 times 8, that is 64 letters, which is harmless in size: the case asks that the
// declared entity be refused, not that a large result be caught.
INSTANTIATE_TEST_SUITE_P(
    Cases, UblHostile,
    testing::Values(
        THostile{"Pdf", "%PDF-1.7\n", TUblKind::NotXml}, THostile{"Empty", "", TUblKind::NotXml},
        THostile{"OtherXml", "<Document xmlns='urn:x'><ID>1</ID></Document>", TUblKind::OtherXml},
        THostile{"InvoiceOfAnotherNamespace", "<Invoice xmlns='urn:x'><ID>1</ID></Invoice>",
                 TUblKind::OtherXml},
        THostile{"BillionLaughs",
                 "<?xml version='1.0'?><!DOCTYPE Invoice [<!ENTITY a 'aaaaaaaa'>"
                 "<!ENTITY b '&a;&a;&a;&a;&a;&a;&a;&a;'>]>"
                 "<Invoice xmlns='urn:oasis:names:specification:ubl:schema:xsd:Invoice-2'>"
                 "<ID xmlns='urn:oasis:names:specification:ubl:schema:xsd:"
                 "CommonBasicComponents-2'>&b;</ID></Invoice>",
                 TUblKind::Broken},
        THostile{"ExternalEntity",
                 "<?xml version='1.0'?><!DOCTYPE Invoice [<!ENTITY x SYSTEM "
                 "'file:///etc/passwd'>]><Invoice "
                 "xmlns='urn:oasis:names:specification:ubl:schema:xsd:Invoice-2'>&x;</Invoice>",
                 TUblKind::Broken},
        THostile{"Truncated",
                 "<Invoice xmlns='urn:oasis:names:specification:ubl:schema:xsd:Invoice-2'><a>",
                 TUblKind::Broken},
        THostile{"UndefinedEntity",
                 "<Invoice xmlns='urn:oasis:names:specification:ubl:schema:xsd:Invoice-2'>"
                 "&nope;</Invoice>",
                 TUblKind::Broken}),
    [](const testing::TestParamInfo<THostile>& i) { return std::string(i.param.Name); });

TEST(UblReader, TooManyElementsAreRefused) {
  QByteArray deep = "<Invoice xmlns='urn:oasis:names:specification:ubl:schema:xsd:Invoice-2'>";
  // The elements are siblings, not nested, so the depth stays at two and the bound on their number
  // is what trips: 2000 plus the root against 1000.
  for (int i = 0; i < 2000; ++i) deep += "<a/>";
  deep += "</Invoice>";
  TSaxLimits limits;
  limits.MaxElements = 1000;
  const TUblRead r = ReadUblBytes(deep, QStringLiteral("d.xml"), limits);
  EXPECT_EQ(r.Kind, TUblKind::Broken);
  // The message must state the bound that was passed in. Neither the input nor the file name
  // contains 1000, so the number can't have come from there.
  EXPECT_TRUE(r.Error.contains(QStringLiteral("1000"))) << r.Error.toStdString();
}

// Four entries, one for each way through the reader. The first is a booked credit of 300.00 made
// of two transactions, 100.00 and 200.00. The others are a debit, a pending credit and a reversed
// credit, none of which may become a payment.
const char kCamt02[] = R"(<?xml version="1.0"?>
<Document xmlns="urn:iso:std:iso:20022:tech:xsd:camt.053.001.02"><BkToCstmrStmt><Stmt>
<Ntry><Amt Ccy="EUR">300.00</Amt><CdtDbtInd>CRDT</CdtDbtInd><Sts>BOOK</Sts>
 <BookgDt><Dt>2026-02-01</Dt></BookgDt><NtryDtls>
 <TxDtls><AmtDtls><TxAmt><Amt Ccy="EUR">100.00</Amt></TxAmt></AmtDtls>
  <RltdPties><Dbtr><Nm>Kupac A</Nm></Dbtr></RltdPties>
  <RmtInf><Strd><CdtrRefInf><Tp><CdOrPrtry><Prtry>HR01</Prtry></CdOrPrtry></Tp><Ref>1234-2026</Ref></CdtrRefInf></Strd></RmtInf></TxDtls>
 <TxDtls><AmtDtls><TxAmt><Amt Ccy="EUR">200.00</Amt></TxAmt></AmtDtls>
  <RltdPties><Dbtr><Nm>Kupac B</Nm></Dbtr></RltdPties><RmtInf><Ustrd>racun 7-1-1</Ustrd></RmtInf></TxDtls>
 </NtryDtls></Ntry>
<Ntry><Amt Ccy="EUR">50.00</Amt><CdtDbtInd>DBIT</CdtDbtInd><Sts>BOOK</Sts><BookgDt><Dt>2026-02-02</Dt></BookgDt></Ntry>
<Ntry><Amt Ccy="EUR">50.00</Amt><CdtDbtInd>CRDT</CdtDbtInd><Sts>PDNG</Sts><BookgDt><Dt>2026-02-02</Dt></BookgDt></Ntry>
<Ntry><Amt Ccy="EUR">50.00</Amt><CdtDbtInd>CRDT</CdtDbtInd><RvslInd>true</RvslInd><Sts>BOOK</Sts><BookgDt><Dt>2026-02-02</Dt></BookgDt></Ntry>
</Stmt></BkToCstmrStmt></Document>)";

// The later layout differs where the reader has to look: the status sits in a Cd inside Sts and
// the date is a DtTm. This entry also has no transaction details, so amount and text must come
// from the entry itself.
const char kCamt08[] = R"(<?xml version="1.0"?>
<Document xmlns="urn:iso:std:iso:20022:tech:xsd:camt.053.001.08"><BkToCstmrStmt><Stmt>
<Ntry><Amt Ccy="EUR">1.5</Amt><CdtDbtInd>CRDT</CdtDbtInd><Sts><Cd>BOOK</Cd></Sts>
 <BookgDt><DtTm>2026-03-05T10:11:12+01:00</DtTm></BookgDt><AddtlNtryInf>uplata</AddtlNtryInf></Ntry>
</Stmt></BkToCstmrStmt></Document>)";

TEST(CamtReader, TakesBookedCreditsOfEitherLayout) {
  const TStatementRead a = ReadCamtBytes(kCamt02, QStringLiteral("a.xml"));
  ASSERT_TRUE(a.IsStatement);
  ASSERT_EQ(a.Credits.size(), 2u);
  // The transaction's own 100.00 in cents. Taking the entry's amount would give 30000, and for
  // both payers.
  EXPECT_EQ(a.Credits[0].Cents, 10000);
  EXPECT_EQ(a.Credits[0].Payer, QStringLiteral("Kupac A"));
  // Type and number are joined with a space, giving the form of the invoice's PaymentID.
  EXPECT_EQ(a.Credits[0].References, QStringList{QStringLiteral("HR01 1234-2026")});
  EXPECT_EQ(a.Credits[1].Cents, 20000);
  EXPECT_EQ(a.Credits[1].Text, QStringLiteral("racun 7-1-1"));
  // The date is written once, on the entry, and each of its transactions has to receive it.
  EXPECT_EQ(a.Credits[1].BookingDate, QDate(2026, 2, 1));
  EXPECT_EQ(a.Debits, 1);
  EXPECT_EQ(a.NotBooked, 1);
  // This entry is marked CRDT and BOOK like a real payment; RvslInd alone sets it apart, so it
  // counts neither as a credit nor as a debit.
  EXPECT_EQ(a.Reversals, 1);
  const TStatementRead b = ReadCamtBytes(kCamt08, QStringLiteral("b.xml"));
  ASSERT_EQ(b.Credits.size(), 1u);
  // A single decimal is tenths: 1.5 is 150 cents, not 105 or 15.
  EXPECT_EQ(b.Credits[0].Cents, 150);
  EXPECT_EQ(b.Credits[0].BookingDate, QDate(2026, 3, 5));
  EXPECT_EQ(b.Credits[0].Text, QStringLiteral("uplata"));
  // Well-formed XML of another kind is no statement, and the name of its root is handed back so
  // that a caller can say what the file was.
  const TStatementRead c = ReadCamtBytes(Invoice(), QStringLiteral("c.xml"));
  EXPECT_FALSE(c.IsStatement);
  EXPECT_EQ(c.Root, QStringLiteral("Invoice"));
}

TEST(PaymentSheet, ReadsTheSeparatorsAndNotationsPeopleUse) {
  const TStatementRead r = ReadPaymentSheetText(QStringLiteral("Broj računa;Datum;Iznos\n"
                                                               "R-1;15.3.2026;1.234,56\n"
                                                               "R-2\t2026-03-16\t99.5\n"
                                                               "R-3,17.03.2026.,12,30\n"
                                                               "R-4;nije datum;10,00\n"
                                                               "R-5;1.3.2026;1.234\n"),
                                                QStringLiteral("uplate.csv"));
  // Six lines: three payments, two refusals, and the heading, which must land in neither list.
  ASSERT_EQ(r.Credits.size(), 3u);
  // With both signs present the last one is the decimal sign: 1.234,56 is 123456 cents.
  EXPECT_EQ(r.Credits[0].Cents, 123456);
  EXPECT_EQ(r.Credits[1].Cents, 9950);
  EXPECT_EQ(r.Credits[1].BookingDate, QDate(2026, 3, 16));
  // The comma is both separator and decimal sign in this row. Splitting at every comma gives four
  // pieces, R-3, 17.03.2026., 12 and 30, and the last two must be read as one amount of 12,30.
  EXPECT_EQ(r.Credits[2].Cents, 1230);
  EXPECT_EQ(r.Credits[2].InvoiceNumber, QStringLiteral("R-3"));
  // A date that is none, and 1.234 (a thousand, or one and a bit): named, not read.
  ASSERT_EQ(r.Refused.size(), 2);
  // Rows are numbered as a person sees them in the file, with the heading as row 1, so R-4 is row
  // 5.
  EXPECT_TRUE(r.Refused[0].startsWith(QStringLiteral("redak 5")));
  EXPECT_TRUE(r.Refused[1].startsWith(QStringLiteral("redak 6")));
}

// Cents and Rounded are compared in rows where Ok is true; in the refused rows their values are
// mere fillers.
struct TCentsCase {
  const char* Text;
  bool Ok;
  qint64 Cents;
  bool Rounded;
};

class Cents : public testing::TestWithParam<TCentsCase> {};

TEST_P(Cents, AreExact) {
  // No row expects -1, so a ParseCents that reports success without storing an amount is caught.
  qint64 c = -1;
  bool rounded = false;
  EXPECT_EQ(ParseCents(QString::fromLatin1(GetParam().Text), &c, &rounded), GetParam().Ok);
  if (!GetParam().Ok) return;
  EXPECT_EQ(c, GetParam().Cents);
  EXPECT_EQ(rounded, GetParam().Rounded);
}

// Halves go away from zero, so -7.005 becomes -701. Rounded means that value was lost: true for
// 2.004, false for 3.100, whose dropped digit is a zero. 0.29 is there because 0.29 * 100 in
// binary floating point falls just short of 29 and would be cut to 28. The decimal comma is
// refused here, though the payments sheet accepts it.
INSTANTIATE_TEST_SUITE_P(
    Table, Cents,
    testing::Values(TCentsCase{"1234.56", true, 123456, false},
                    TCentsCase{" 0.1 ", true, 10, false}, TCentsCase{"-7.005", true, -701, true},
                    TCentsCase{"2.004", true, 200, true}, TCentsCase{"3.100", true, 310, false},
                    TCentsCase{"100", true, 10000, false}, TCentsCase{"0.29", true, 29, false},
                    TCentsCase{"1,5", false, 0, false}, TCentsCase{"1e3", false, 0, false},
                    TCentsCase{"", false, 0, false}, TCentsCase{".", false, 0, false}));

}  // namespace
