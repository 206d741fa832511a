// The whole check on a project database: the load's findings first, the rules, and the
// schema on the document the writer would write, without saying one fault twice.
#include <QFile>
#include <tuple>

#include "check/check.h"
#include "testsupport.h"
#include "writer_fixture.h"
#include "xml/schema/schemacheck.h"
#include "xml/xmlreader.h"

using namespace kavrel;

namespace {

std::string Lines(const Findings& list) {
  std::string s;
  for (const Finding& f : list) s += FindingLine(f).toStdString() + "\n";
  return s;
}

std::vector<const Finding*> About(const Findings& list, const QString& field) {
  std::vector<const Finding*> r;
  for (const Finding& f : list)
    if (f.Field == field) r.push_back(&f);
  return r;
}

// A finding as a load hands it to the check.
Finding LoadFinding(Severity level, const QString& place, const QString& customer,
                    const QString& invoice, const QString& field, const QString& value,
                    const QString& problem) {
  Finding f;
  f.Level = level;
  f.Place = place;
  f.Customer = customer;
  // "kupac 48271639504, Naziv": the load names a line's customer by tax number and name.
  f.CustomerTaxNumber = customer.section(QStringLiteral(", "), 0, 0).mid(6);
  f.CustomerName = customer.section(QStringLiteral(", "), 1);
  f.Invoice = invoice;
  f.Field = field;
  f.Value = value;
  f.Problem = problem;
  return f;
}

class CheckReportTest : public TWriterFixture {
 protected:
  // Loads a report file of these customers (their <Kupac> elements, starting on the file's
  // line 5) and nothing else but what `totals` puts after them.
  void LoadCustomers(const char* customers, const char* totals = "") {
    const QString xml =
        WriteBytes(prog_.Path(QStringLiteral("kupci.xml")),
                   QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                     "<ObrazacOPZ verzijaSheme=\"1.0\">\n"
                                     "  <Tijelo>\n"
                                     "    <Kupci>\n") +
                       customers + "    </Kupci>\n" + totals + "  </Tijelo>\n</ObrazacOPZ>\n");
    ASSERT_TRUE(LoadXmlReport(*core_, xml, nullptr).IsDone());
  }

  // A report the check passes: the fixture's header (valid OIB and telephone), two
  // customers with valid OIBs, invoices due before the cut-off.
  void AddCleanReport() {
    AddHeader();
    Exec("update zaglavlje set nisunaplacenido = ?", {QDate(2015, 7, 20)});
    AddCustomer(1, "Alfa d.o.o.");
    AddCustomer(2, "Beta j.d.o.o.");
    Exec("update kupac set k3 = ? where k1 = 2", {"48271639504"});
    AddInvoice(1, 1, "1/2015", {{"K4", "Alfa d.o.o."}});
    AddInvoice(1, 2, "2/2015", {{"K4", "Alfa d.o.o."}});
    AddInvoice(2, 1, "7/2015", {{"K3", "48271639504"}, {"K4", "Beta j.d.o.o."}});
  }
};

TEST_F(CheckReportTest, CleanReportHasNoFindingsAndIsWritten) {
  AddCleanReport();
  const Findings found = CheckReport(*core_);
  EXPECT_TRUE(found.empty()) << Lines(found);
  EXPECT_EQ(core_->Log().mid(core_->Log().size() - 2),
            QStringList({"Check 0 errors, 0 warnings", "Check -------------"}));
  EXPECT_TRUE(Generate()) << "the writer agrees";
}

TEST_F(CheckReportTest, LoadFindingsComeFirst) {
  AddCleanReport();
  core_->LoadFindings = {LoadFinding(Severity::Warning, "Racuni, red 17", "", "", "Iznos PDV-a",
                                     "12,5x", "nije broj, upisano 0.")};
  Exec("update racun_copy set r6 = -1 where k1 = 2");
  const Findings found = CheckReport(*core_);
  ASSERT_GE(found.size(), 2u) << Lines(found);
  // The load's finding first, as it was; then the check's own.
  EXPECT_EQ(found[0].Place, "Racuni, red 17");
  EXPECT_EQ(found[0].Value, "12,5x");
  EXPECT_EQ(found[1].Field, "Iznos računa");
  EXPECT_EQ(found[1].Customer, "kupac 2, Beta j.d.o.o.");
}

// A negative amount: the rule names it once; the schema's errors on the same field and on
// the totals above it are not repeated.
TEST_F(CheckReportTest, OneFaultOneFinding) {
  AddCleanReport();
  Exec("update racun_copy set r6 = -100, r8 = -75, r10 = -75 where k1 = 2");
  Exec("update kupac set k5 = -100, k7 = -75, k9 = -75 where k1 = 2");
  const Findings found = CheckReport(*core_);
  ASSERT_EQ(CountOf(found, Severity::Error), 1) << Lines(found);
  EXPECT_EQ(found[0].Customer, "kupac 2, Beta j.d.o.o.");
  EXPECT_EQ(found[0].Invoice, "7/2015");
  EXPECT_EQ(found[0].Field, "Iznos računa");
  EXPECT_EQ(found[0].Value, "-100,00");
}

// Faults only the schema sees are traced to customer, invoice and field all the same.
TEST_F(CheckReportTest, SchemaErrorsTracedToCustomerInvoiceAndField) {
  AddCleanReport();
  Exec("update kupac set k4 = 'A' where k1 = 1");
  Exec("update racun_copy set r2 = 'X' where k1 = 2");
  // A house number too long for the form no longer reaches the database (the load names
  // it); an e-mail address that is none does.
  Exec("update porezniobveznik set email = 'racunovodstvo na papirnica.hr'");
  const Findings found = CheckReport(*core_);
  ASSERT_EQ(found.size(), 3u) << Lines(found);
  const auto name = About(found, "Naziv kupca");
  ASSERT_EQ(name.size(), 1u);
  EXPECT_EQ(name[0]->Customer, "kupac 1, A");
  EXPECT_EQ(name[0]->Value, "A");
  EXPECT_TRUE(name[0]->Problem.contains("prekratak"));
  const auto number = About(found, "Broj računa");
  ASSERT_EQ(number.size(), 1u);
  EXPECT_EQ(number[0]->Customer, "kupac 2, Beta j.d.o.o.");
  EXPECT_EQ(number[0]->Invoice, "X");
  const auto mail = std::find_if(found.begin(), found.end(), [](const kavrel::Finding& f) {
    return f.Value == QStringLiteral("racunovodstvo na papirnica.hr");
  });
  ASSERT_NE(mail, found.end()) << Lines(found);
  EXPECT_TRUE(mail->Field.contains(QStringLiteral("e-pošt"), Qt::CaseInsensitive) ||
              mail->Field.contains(QStringLiteral("mail"), Qt::CaseInsensitive))
      << mail->Field.toStdString();
}

// A report in the style of the tax authority's published sample: the taxpayer's data
// filled in, the telephone written as people write it. The check names the telephone and
// the form to use; the writer refuses to write a file the tax authority would refuse,
// and writes it only when told to, still saying it fails.
TEST_F(CheckReportTest, PublishedSampleStyleTelephone) {
  AddCleanReport();
  Exec("update izvjescesastavio set telefon = ?", {"01/123-456"});
  const Findings found = CheckReport(*core_);
  ASSERT_EQ(found.size(), 1u) << Lines(found);
  EXPECT_EQ(found[0].Level, Severity::Error);
  EXPECT_EQ(found[0].Field, "Telefon sastavljača");
  EXPECT_EQ(found[0].Value, "01/123-456");
  EXPECT_TRUE(found[0].Fix.contains("+3851123456")) << found[0].Fix.toStdString();
  EXPECT_TRUE(FindingLine(found[0]).startsWith("GREŠKA: Telefon sastavljača \"01/123-456\""))
      << FindingLine(found[0]).toStdString();

  const StepResult refused = GenerateForced(false);
  EXPECT_TRUE(refused.IsFailed());
  EXPECT_TRUE(refused.Message.contains("Telefon sastavljača")) << refused.Message.toStdString();
  EXPECT_FALSE(QFile::exists(out_)) << "no file that fails the schema";
  ASSERT_EQ(schemaFindings_.size(), 1u);
  EXPECT_EQ(schemaFindings_[0].Value, "01/123-456");
  EXPECT_EQ(core_->Log().last(), "Gen XML -------------");

  const StepResult forced = GenerateForced(true);
  EXPECT_TRUE(forced.IsFailed()) << "forced, the result still carries the failure";
  EXPECT_TRUE(QFile::exists(out_));
  EXPECT_TRUE(ValidateAgainstSchema(out_).contains("Telefon")) << "what was written is that file";
}

TEST_F(CheckReportTest, NoCustomersIsOneError) {
  AddHeader();
  const Findings found = CheckReport(*core_);
  ASSERT_EQ(found.size(), 1u) << Lines(found);
  EXPECT_EQ(found[0].Field, "Popis kupaca");
  EXPECT_EQ(found[0].Level, Severity::Error);
}

// Without the schema in the program folder nothing passes as checked.
TEST_F(CheckReportTest, MissingSchemaIsAnError) {
  AddCleanReport();
  ASSERT_TRUE(QFile::remove(SchemaFileIn(fw_->Info.AppFolder)));
  const Findings found = CheckReport(*core_);
  ASSERT_EQ(found.size(), 1u) << Lines(found);
  EXPECT_EQ(found[0].Field, "Shema obrasca");
  EXPECT_FALSE(Generate());
  EXPECT_FALSE(QFile::exists(out_));
}

TEST_F(CheckReportTest, UnreachableDatabaseIsAnError) {
  core_->DbFileName = QStringLiteral("NEMA.FDB");
  const Findings found = CheckReport(*core_);
  ASSERT_EQ(found.size(), 1u) << Lines(found);
  EXPECT_EQ(found[0].Level, Severity::Error);
  EXPECT_TRUE(found[0].Problem.contains("Provjera nije dovršena"))
      << found[0].Problem.toStdString();
}

// Spellings that differ in blanks, case or accents are named from the form's customers and
// invoices, which the calculation keeps apart (an invoice, or a customer, per spelling); the
// customer is named by its first spelling.
TEST_F(CheckReportTest, SpellingsOfTheFormsInvoicesAndCustomers) {
  AddCleanReport();
  AddInvoice(1, 3, "1 / 2015", {{"K4", "Alfa d.o.o."}});
  // A foreign customer's tax number (kind 3) as typed on two lines.
  AddCustomer(3, "Alfa");
  Exec("update kupac set k2 = 3, k3 = 'ATU 1234567' where k1 = 1");
  Exec("update kupac set k2 = 3, k3 = 'atu1234567' where k1 = 3");
  AddInvoice(3, 1, "9/2015");
  const Findings found = CheckReport(*core_);
  ASSERT_EQ(found.size(), 2u) << Lines(found);
  for (const Finding& f : found) {
    EXPECT_EQ(f.Level, Severity::Warning);
    EXPECT_EQ(f.Customer, "kupac 1, Alfa d.o.o.");
  }
  EXPECT_EQ(found[0].Field, "Porezni broj kupca");
  EXPECT_EQ(found[0].Value, "ATU 1234567\", \"atu1234567");
  EXPECT_EQ(found[1].Field, "Broj računa");
  EXPECT_EQ(found[1].Value, "1/2015\", \"1 / 2015");
}

// A date the load refused is empty in the database: the load's error names it with the value
// as typed, and neither the rule nor the schema says "nije upisan" for it again. Another
// customer's empty date is still named.
TEST_F(CheckReportTest, ARefusedValueIsNamedOnce) {
  AddCleanReport();
  core_->LoadFindings = {LoadFinding(Severity::Error, "redak 52",
                                     "kupac 48271639504, Beta j.d.o.o.", "7/2015", "Datum računa",
                                     "31.2.2015", "nije postojeći datum.")};
  Exec("update racun_copy set r3 = null where k1 = 2 or r2 = '1/2015'");
  const Findings found = CheckReport(*core_);
  const auto dates = About(found, "Datum računa");
  ASSERT_EQ(dates.size(), 2u) << Lines(found);
  EXPECT_EQ(dates[0]->Value, "31.2.2015");
  EXPECT_EQ(dates[1]->Customer, "kupac 1, Alfa d.o.o.");
  EXPECT_EQ(dates[1]->Invoice, "1/2015");
}

// A customer's name or kind the load refused is empty in the form: the schema and the rules
// name the customer by its number, matched to the load's line through its tax number.
// Another customer's empty name is still named.
TEST_F(CheckReportTest, ARefusedCustomerFieldIsNamedOnce) {
  AddCleanReport();
  const QString name(200, QChar('X'));
  const QString customer = "kupac 48271639504, " + name;
  core_->LoadFindings = {
      LoadFinding(Severity::Error, "Racuni, red 6", customer, "7/2015", "Naziv kupca", name,
                  "ima 200 znakova, a obrazac dopušta najviše 128."),
      LoadFinding(Severity::Error, "Racuni, red 6", customer, "7/2015", "Oznaka poreznog broja",
                  "OIB", "mora biti 1, 2 ili 3.")};
  Exec("update kupac set k4 = null");
  Exec("update kupac set k2 = null where k1 = 2");
  const Findings found = CheckReport(*core_);
  const auto names = About(found, "Naziv kupca");
  ASSERT_EQ(names.size(), 2u) << Lines(found);
  EXPECT_EQ(names[0]->Value, name);
  // Without its name the customer is named by its tax number, not by its number in the form.
  EXPECT_EQ(names[1]->Customer, "kupac bez naziva, porezni broj 12345678903");
  const auto kinds = About(found, "Oznaka poreznog broja");
  ASSERT_EQ(kinds.size(), 1u) << Lines(found);
  EXPECT_EQ(kinds[0]->Value, "OIB");
}

// A customer of the file without one invoice drops out of the form (its customers come
// from the invoice lines): a warning at its line, naming it; customers with lines and an
// empty element say nothing.
TEST_F(CheckReportTest, LoadedCustomerWithoutInvoicesIsNamed) {
  LoadCustomers(R"(      <Kupac>
        <K1>1</K1><K2>1</K2><K3>48271639504</K3><K4>Alfa d.o.o.</K4>
        <Racuni>
          <Racun><R1>1</R1><R2>1/2024</R2><R3>2024-01-10</R3><R4>2024-02-10</R4>
            <R6>100.00</R6><R7>25.00</R7><R9>0.00</R9></Racun>
        </Racuni>
      </Kupac>
      <Kupac>
        <K1>2</K1><K2>1</K2><K3>52039174864</K3><K4>Beta j.d.o.o.</K4>
        <K5>50.00</K5>
        <Racuni></Racuni>
      </Kupac>
      <Kupac>
        <K1>3</K1><K2>2</K2><K3>48271639504</K3><K4>Alfa kao kupac s PDV brojem</K4>
      </Kupac>
)");
  const Findings found = CheckLoadedCustomers(core_->Catalogue);
  ASSERT_EQ(found.size(), 2u) << Lines(found);
  EXPECT_EQ(FindingLine(found[0]),
            "UPOZORENJE redak 12, kupac 52039174864, Beta j.d.o.o.: Računi kupca: kupac nema "
            "nijedan račun, pa nije u obrascu. Upišite njegove neplaćene račune ili ga uklonite "
            "iz izvještaja.");
  // The same tax number under another kind is another customer.
  EXPECT_EQ(found[1].Customer, "kupac 48271639504, Alfa kao kupac s PDV brojem");
  EXPECT_EQ(found[1].Level, Severity::Warning);
}

// The totals an XML file gives are compared with the sums of its invoices, which go into the
// form: a customer's K5..K9 (added up where it is listed twice) and the form's totals. A
// difference is a warning naming the first total that differs, its value and the sum.
TEST_F(CheckReportTest, LoadedTotalsThatAreNotTheSumsAreNamed) {
  // Two customers as the calculation made them: Alfa's invoices add up to 100 + 25 VAT, of
  // which 25 paid; Beta's to 40 + 10, nothing paid.
  TCheckData calculated;
  calculated.Customers.push_back({1, 1, "48271639504", "Alfa d.o.o."});
  calculated.Customers[0].Totals = {10000, 2500, 12500, 2500, 10000};
  calculated.Customers.push_back({2, 1, "52039174864", "Beta j.d.o.o."});
  calculated.Customers[1].Totals = {4000, 1000, 5000, 0, 5000};
  calculated.Header.Totals = {14000, 3500, 17500, 2500, 15000};
  struct TCase {
    const char* Name;
    const char* AlfaTotals;  // K5..K9 elements of Alfa's <Kupac>
    const char* Beta;        // Beta's <Kupac> elements, one or two
    const char* FormTotals;  // after </Kupci>
    std::vector<std::string> Expected;
  };
  const char* beta =
      "<Kupac><K1>2</K1><K2>1</K2><K3>52039174864</K3><K4>Beta j.d.o.o.</K4>"
      "<K5>40.00</K5></Kupac>\n";
  const char* form =
      "    <UkupanIznosRacunaObrasca>140.00</UkupanIznosRacunaObrasca>\n"
      "    <UkupanIznosPdvObrasca>35.00</UkupanIznosPdvObrasca>\n"
      "    <UkupanIznosRacunaSPdvObrasca>175.00</UkupanIznosRacunaSPdvObrasca>\n"
      "    <UkupniPlaceniIznosRacunaObrasca>25.00</UkupniPlaceniIznosRacunaObrasca>\n"
      "    <NeplaceniIznosRacunaObrasca>150.00</NeplaceniIznosRacunaObrasca>\n";
  const std::vector<TCase> cases = {
      {"AllAgree",
       "<K5>100.00</K5><K6>25.00</K6><K7>125.00</K7><K8>25.00</K8><K9>100.00</K9>",
       beta,
       form,
       {}},
      {"LeftEmpty", "", "", "", {}},
      {"OneTotalOfACustomer",
       "<K5>100.00</K5><K6>25.01</K6>",
       beta,
       form,
       {"UPOZORENJE redak 5, kupac 1, Alfa d.o.o.: Ukupan iznos PDV-a kupca \"25,01\" razlikuje "
        "se od zbroja računa kupca (25,00). U obrazac ide zbroj računa. Provjerite nedostaje li "
        "koji račun ili je koji iznos pogrešan."}},
      // A file cut short: an invoice of Beta's is missing, and with it the form's sums.
      {"InvoiceMissing",
       "<K5>100.00</K5>",
       "<Kupac><K1>2</K1><K2>1</K2><K3>52039174864</K3><K4>Beta j.d.o.o.</K4>"
       "<K5>60.00</K5><K6>15.00</K6><K9>75.00</K9></Kupac>\n",
       "    <UkupanIznosRacunaObrasca>160.00</UkupanIznosRacunaObrasca>\n",
       {"UPOZORENJE redak 6, kupac 2, Beta j.d.o.o.: Ukupan iznos računa kupca \"60,00\" "
        "razlikuje se od zbroja računa kupca (40,00). Razlikuje se i: Ukupan iznos PDV-a kupca, "
        "Ukupno neplaćeno kupca. U obrazac ide zbroj računa. Provjerite nedostaje li koji račun "
        "ili je koji iznos pogrešan.",
        "UPOZORENJE redak 3: Ukupan iznos računa obrasca \"160,00\" razlikuje se od zbroja svih "
        "računa obrasca (140,00). U obrazac ide zbroj računa. Provjerite nedostaje li koji račun "
        "ili je koji iznos pogrešan."}},
      // Listed twice, its invoices under both: one customer in the form, its totals added.
      {"CustomerListedTwice",
       "<K5>100.00</K5>",
       "<Kupac><K1>2</K1><K2>1</K2><K3>52039174864</K3><K4>Beta</K4><K5>30.00</K5></Kupac>\n"
       "<Kupac><K1>3</K1><K2>1</K2><K3>52039174864</K3><K4>Beta</K4><K5>10.00</K5></Kupac>\n",
       form,
       {}},
  };
  for (const TCase& c : cases) {
    const std::string customers =
        std::string("<Kupac><K1>1</K1><K2>1</K2><K3>48271639504</K3><K4>Alfa d.o.o.</K4>") +
        c.AlfaTotals + "</Kupac>\n" + c.Beta;
    LoadCustomers(customers.c_str(), c.FormTotals);
    std::vector<std::string> lines;
    for (const Finding& f : CheckLoadedTotals(core_->Catalogue, calculated))
      lines.push_back(FindingLine(f).toStdString());
    EXPECT_EQ(lines, c.Expected) << c.Name;
  }
  // A workbook's totals are not compared.
  LoadCustomers(R"(<Kupac><K1>1</K1><K2>1</K2><K3>48271639504</K3><K5>1.00</K5></Kupac>
)");
  core_->Catalogue.Dataset("Kupac")->SourceSheet = QStringLiteral("Kupci");
  EXPECT_TRUE(CheckLoadedTotals(core_->Catalogue, calculated).empty());
}

// An amount left empty would go into the form as 0: an empty invoice amount is an error, an
// empty VAT a warning, each at its line. A value the load refused is named by the load only.
TEST_F(CheckReportTest, LoadedAmountsLeftEmptyAreNamed) {
  LoadCustomers(R"(      <Kupac>
        <K1>1</K1><K2>1</K2><K3>48271639504</K3><K4>Alfa d.o.o.</K4>
        <Racuni>
          <Racun><R1>1</R1><R2>1/2024</R2><R3>2024-01-10</R3><R4>2024-02-10</R4>
            <R7>25.00</R7><R9>0.00</R9></Racun>
          <Racun><R1>2</R1><R2>2/2024</R2><R3>2024-01-10</R3><R4>2024-02-10</R4>
            <R6>100.00</R6><R7></R7><R9>0.00</R9></Racun>
          <Racun><R1>3</R1><R2>3/2024</R2><R3>2024-01-10</R3><R4>2024-02-10</R4>
            <R6>tisuću</R6><R7>0.00</R7><R9>0.00</R9></Racun>
        </Racuni>
      </Kupac>
)");
  const Findings found = CheckLoadedAmounts(core_->Catalogue);
  ASSERT_EQ(found.size(), 2u) << Lines(found);
  EXPECT_EQ(FindingLine(found[0]),
            "GREŠKA redak 8, kupac 48271639504, Alfa d.o.o., račun 1/2024: Iznos računa: nije "
            "upisan, pa bi račun u obrascu imao iznos 0. Upišite iznos računa.");
  EXPECT_EQ(found[1].Level, Severity::Warning);
  EXPECT_EQ(found[1].Invoice, "2/2024");
  EXPECT_EQ(found[1].Field, "Iznos PDV-a");

  // A workbook without the VAT column: the load has named the column once; its empty cells
  // are not named again, one by one.
  TEX_StringDataset& racun = *core_->Catalogue.Dataset("Racun");
  TValueIssue column;
  column.Row = -1;
  column.Field = racun.Fields.IndexOfName(QStringLiteral("R7"));
  column.Kind = TIssueKind::MissingColumn;
  racun.Issues.push_back(column);
  const Findings withoutColumn = CheckLoadedAmounts(core_->Catalogue);
  ASSERT_EQ(withoutColumn.size(), 1u) << Lines(withoutColumn);
  EXPECT_EQ(withoutColumn[0].Field, "Iznos računa");
}

// The document's reads hand the rules every customer and invoice as the database read of
// the rules has them: invoices of no customer (before the first, between, after the last,
// without K1) included, a customer's invoices as stored even where the document puts them
// in R1 order.
TEST_F(CheckReportTest, DocumentReadsGiveTheRulesWhatTheirOwnReadGives) {
  AddCleanReport();
  AddCustomer(5, "Pet d.o.o.");
  AddInvoice(5, 3, "5-3", {{"R6", -3.0}});
  AddInvoice(5, 1, "5-1", {{"R3", QVariant()}});
  AddInvoice(5, 2, "5-2", {{"R9", 999.0}});
  AddInvoice(0, 1, "prije", {{"R6", -1.0}});
  AddInvoice(3, 1, "između", {{"R7", -2.0}});
  AddInvoice(9, 1, "poslije", {{"R6", -4.0}, {"R4", QVariant()}});
  AddInvoice(9, 2, "bez K1", {{"K1", QVariant()}, {"R8", QVariant()}});

  QByteArray xml;
  TCheckData fromDocument;
  ASSERT_TRUE(BuildXmlDocument(*core_, xml, &fromDocument).IsDone());
  TCheckData own;
  QString error;
  ASSERT_TRUE(LoadCheckData(*core_, own, &error)) << error.toStdString();

  ASSERT_EQ(fromDocument.Customers.size(), 3u);
  ASSERT_EQ(fromDocument.Customers.size(), own.Customers.size());
  for (size_t i = 0; i < own.Customers.size(); ++i) {
    const TCheckCustomer& a = fromDocument.Customers[i];
    const TCheckCustomer& b = own.Customers[i];
    EXPECT_EQ(std::tie(a.K1, a.K2, a.K3, a.K4), std::tie(b.K1, b.K2, b.K3, b.K4)) << i;
  }
  ASSERT_EQ(fromDocument.Invoices.size(), 10u);
  ASSERT_EQ(fromDocument.Invoices.size(), own.Invoices.size());
  QStringList numbers;
  for (size_t i = 0; i < own.Invoices.size(); ++i) {
    const TCheckInvoice& a = fromDocument.Invoices[i];
    const TCheckInvoice& b = own.Invoices[i];
    EXPECT_EQ(std::tie(a.K1, a.R2, a.R3, a.R4, a.R6, a.R7, a.R8, a.R9),
              std::tie(b.K1, b.R2, b.R3, b.R4, b.R6, b.R7, b.R8, b.R9))
        << i;
    numbers << a.R2;
  }
  EXPECT_EQ(numbers.mid(numbers.indexOf("5-3"), 3), QStringList({"5-3", "5-1", "5-2"}))
      << "as stored";
  EXPECT_TRUE(xml.indexOf("<R2>5-1</R2>") < xml.indexOf("<R2>5-2</R2>") &&
              xml.indexOf("<R2>5-2</R2>") < xml.indexOf("<R2>5-3</R2>"))
      << "the document in R1 order";
  EXPECT_FALSE(xml.contains("poslije")) << "an invoice of no customer is no part of the form";

  // And the whole check names each fault of them, the invoice after the last customer too.
  const Findings found = CheckReport(*core_);
  QStringList named;
  for (const Finding& f : found) named << f.Invoice;
  for (const char* invoice : {"5-3", "5-1", "5-2", "prije", "između", "poslije"})
    EXPECT_TRUE(named.contains(QString::fromUtf8(invoice))) << invoice << "\n" << Lines(found);
}

}  // namespace
