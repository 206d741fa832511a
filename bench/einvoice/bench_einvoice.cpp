// A year of a large firm: 100,000 issued e-invoice files (three lines each, two VAT rates)
// and a statement of 30,000 credits, read and matched as the e-invoice load does, without
// the database. Prints the time of each part. usage: bench_einvoice [INVOICES] [PAYMENTS]
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <cstdio>

#include "einvoice/assemble.h"
#include "einvoice/camt.h"
#include "einvoice/eload.h"

using namespace kavrel::einv;

namespace {

// Builds one invoice whose totals agree: three lines of 2 x 50.00 make 300.00, 25 % tax adds
// 75.00, and 375.00 is payable. Only the invoice number, the payment reference and the buyer's
// name vary with n; the names repeat after 5000 invoices. The result is a UTF-8 byte string, ready
// to be written to a file.
QByteArray InvoiceXml(int n) {
  const QByteArray id = "R-" + QByteArray::number(n);
  // Invoice 6 gets "HR01 6-2026". Statement builds its structured references from the same parts,
  // so the two formats must change together.
  const QByteArray ref = "HR01 " + QByteArray::number(n) + "-2026";
  QByteArray lines;
  for (int i = 1; i <= 3; ++i)
    lines += "<cac:InvoiceLine><cbc:ID>" + QByteArray::number(i) +
             "</cbc:ID><cbc:InvoicedQuantity unitCode=\"H87\">2</cbc:InvoicedQuantity>"
             "<cbc:LineExtensionAmount currencyID=\"EUR\">100.00</cbc:LineExtensionAmount>"
             "<cac:Item><cbc:Name>Uredski papir A4, 500 listova</cbc:Name>"
             "<cac:ClassifiedTaxCategory><cbc:ID>S</cbc:ID><cbc:Percent>25</cbc:Percent>"
             "<cac:TaxScheme><cbc:ID>VAT</cbc:ID></cac:TaxScheme></cac:ClassifiedTaxCategory>"
             "</cac:Item><cac:Price><cbc:PriceAmount currencyID=\"EUR\">50.00</cbc:PriceAmount>"
             "</cac:Price></cac:InvoiceLine>";
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Invoice "
         "xmlns=\"urn:oasis:names:specification:ubl:schema:xsd:Invoice-2\" "
         "xmlns:cac=\"urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2\" "
         "xmlns:cbc=\"urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2\">"
         "<cbc:CustomizationID>urn:cen.eu:en16931:2017#compliant#urn:mfin.gov.hr:cius-2025:1.0"
         "</cbc:CustomizationID><cbc:ID>" +
         id +
         "</cbc:ID><cbc:IssueDate>2026-01-15</cbc:IssueDate><cbc:DueDate>2026-02-14"
         "</cbc:DueDate><cbc:InvoiceTypeCode>380</cbc:InvoiceTypeCode>"
         "<cbc:DocumentCurrencyCode>EUR</cbc:DocumentCurrencyCode>"
         "<cac:AccountingSupplierParty><cac:Party><cbc:EndpointID schemeID=\"9934\">"
         "52601815906</cbc:EndpointID><cac:PostalAddress><cbc:StreetName>Ulica Ivana "
         "Gundulića 24</cbc:StreetName><cbc:CityName>Osijek</cbc:CityName></cac:PostalAddress>"
         "<cac:PartyTaxScheme><cbc:CompanyID>HR52601815906</cbc:CompanyID><cac:TaxScheme>"
         "<cbc:ID>VAT</cbc:ID></cac:TaxScheme></cac:PartyTaxScheme><cac:PartyLegalEntity>"
         "<cbc:RegistrationName>Papirnica Lipovac d.o.o.</cbc:RegistrationName>"
         "</cac:PartyLegalEntity></cac:Party></cac:AccountingSupplierParty>"
         "<cac:AccountingCustomerParty><cac:Party><cac:PartyTaxScheme><cbc:CompanyID>"
         "HR48271639504</cbc:CompanyID><cac:TaxScheme><cbc:ID>VAT</cbc:ID></cac:TaxScheme>"
         "</cac:PartyTaxScheme><cac:PartyLegalEntity><cbc:RegistrationName>Kupac " +
         QByteArray::number(n % 5000) +
         " d.o.o.</cbc:RegistrationName></cac:PartyLegalEntity></cac:Party>"
         "</cac:AccountingCustomerParty><cac:PaymentMeans><cbc:PaymentMeansCode>30"
         "</cbc:PaymentMeansCode><cbc:PaymentID>" +
         ref +
         "</cbc:PaymentID></cac:PaymentMeans><cac:TaxTotal><cbc:TaxAmount currencyID=\"EUR\">"
         "75.00</cbc:TaxAmount></cac:TaxTotal><cac:LegalMonetaryTotal><cbc:LineExtensionAmount "
         "currencyID=\"EUR\">300.00</cbc:LineExtensionAmount><cbc:TaxExclusiveAmount "
         "currencyID=\"EUR\">300.00</cbc:TaxExclusiveAmount><cbc:TaxInclusiveAmount "
         "currencyID=\"EUR\">375.00</cbc:TaxInclusiveAmount><cbc:PayableAmount "
         "currencyID=\"EUR\">375.00</cbc:PayableAmount></cac:LegalMonetaryTotal>" +
         lines + "</Invoice>\n";
}

// Builds a statement in which payment i pays invoice 3 * i in full, 375.00 being the payable
// amount of InvoiceXml. Odd payments name the invoice in free text, even ones carry the structured
// reference, so both ways of naming an invoice occur: payment 1 says "R-3", payment 2 has
// "HR016-2026", written without the space the invoice has. With the default sizes the highest
// number is 89997, within the 100,000 invoices; more payments than a third of the invoices would
// name some that were not generated.
QByteArray Statement(int payments) {
  QByteArray s =
      "<?xml version=\"1.0\"?><Document xmlns=\"urn:iso:std:iso:20022:tech:xsd:camt.053.001.02\">"
      "<BkToCstmrStmt><Stmt>\n";
  for (int i = 0; i < payments; ++i)
    s += "<Ntry><Amt Ccy=\"EUR\">375.00</Amt><CdtDbtInd>CRDT</CdtDbtInd><Sts>BOOK</Sts>"
         "<BookgDt><Dt>2026-03-01</Dt></BookgDt><NtryDtls><TxDtls><RltdPties><Dbtr><Nm>Kupac"
         "</Nm></Dbtr></RltdPties><RmtInf>" +
         (i % 2 ? "<Ustrd>Placanje racuna R-" + QByteArray::number(i * 3) + "</Ustrd>"
                : "<Strd><CdtrRefInf><Ref>HR01" + QByteArray::number(i * 3) +
                      "-2026</Ref></CdtrRefInf></Strd>") +
         "</RmtInf></TxDtls></NtryDtls></Ntry>\n";
  return s + "</Stmt></BkToCstmrStmt></Document>\n";
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int invoices = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int payments = argc > 2 ? std::atoi(argv[2]) : 30000;
  QTemporaryDir dir;
  QElapsedTimer t;
  t.start();
  // Files are spread over folders of 1000, so that none grows huge: invoice 2345 becomes
  // racuni/2/R-2345.xml. The folder is made at its first number, before any file goes into it.
  for (int n = 0; n < invoices; ++n) {
    const QString sub = dir.path() + QStringLiteral("/racuni/%1").arg(n / 1000);
    if (n % 1000 == 0) QDir().mkpath(sub);
    QFile f(sub + QStringLiteral("/R-%1.xml").arg(n));
    if (!f.open(QIODevice::WriteOnly)) return 1;
    f.write(InvoiceXml(n));
  }
  QFile st(dir.path() + QStringLiteral("/izvod.xml"));
  if (!st.open(QIODevice::WriteOnly)) return 1;
  st.write(Statement(payments));
  // The statement is read back by name below, so its buffered bytes must reach the file first. The
  // invoice files are closed as each loop pass ends.
  st.close();
  std::printf("generated %d invoice files and %d statement entries in %.2f s\n", invoices, payments,
              t.elapsed() / 1000.0);

  // Generating the input is left out of the measurement. From here the clock is not reset again:
  // listed, read, camt and all are running totals, and the time of a part is the difference
  // between two of them.
  t.restart();
  const QStringList files = FilesUnder(dir.path() + QStringLiteral("/racuni"));
  const double listed = t.elapsed() / 1000.0;
  bool complete = false;
  // The callback returns true each time, so it never asks the reader to stop. The flag complete
  // goes into the exit code.
  std::vector<TUblRead> reads = ReadUblFiles(
      files, [](qsizetype) { return true; }, &complete);
  const double read = t.elapsed() / 1000.0;
  const TStatementRead statement = ReadCamtFile(st.fileName());
  const double camt = t.elapsed() / 1000.0;
  std::vector<TUblDocument> docs;
  docs.reserve(reads.size());
  // The documents are moved, not copied, so the entries in reads are hollow afterwards. Results of
  // another kind are dropped here and show up as a shortfall in the count at the end.
  for (TUblRead& r : reads)
    if (r.Kind == TUblKind::Document) docs.push_back(std::move(r.Doc));
  TAssembleOptions o;
  // The dates fit the generated data: invoices issued on 15 January 2026 and due on 14 February
  // lie inside the period, and so do the payments booked on 1 March.
  o.DatumOd = QDate(2026, 1, 1);
  o.DatumDo = QDate(2026, 3, 31);
  o.NaDan = QDate(2026, 3, 31);
  o.NisuNaplaceniDo = QDate(2026, 4, 20);
  const TAssembled a = Assemble(docs, statement.Credits, o);
  // Matching is timed from the end of the statement read, so gathering the documents counts
  // towards it.
  const double all = t.elapsed() / 1000.0;
  std::printf("listed %lld files in %.2f s\n", static_cast<long long>(files.size()), listed);
  std::printf("read %zu e-invoices in %.2f s (%d threads)\n", docs.size(), read - listed,
              QThread::idealThreadCount());
  std::printf("read %zu statement credits in %.2f s\n", statement.Credits.size(), camt - read);
  std::printf("matched %d payments (%d unmatched), %zu report lines in %.2f s\n", a.Matched,
              a.Unmatched, a.Lines.size(), all - camt);
  std::printf("total %.2f s\n", all);
  // Succeeds only if the reading was complete and each generated invoice came back as a document.
  // The number of matched payments is printed but does not affect the exit code.
  return complete && docs.size() == static_cast<size_t>(invoices) ? 0 : 1;
}
