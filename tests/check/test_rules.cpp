// The form's rules beyond the schema, on data made in the test: one table of cases per
// rule, each case one change to a clean report and the one finding it must give.
#include <gtest/gtest.h>

#include <functional>

#include "check/check.h"
#include "expect_finding.h"
#include "testsupport.h"

using namespace kavrel;

namespace {

// The last digit of an OIB is the ISO 7064 MOD 11,10 check digit of the ten before it. For
// 1234567890 the running remainder ends at 8, so the check digit is 11 - 8 = 3: 12345678903 passes
// and 12345678900 does not.
TEST(Oib, CheckDigit) {
  struct Case {
    const char* Oib;
    bool Valid;
  };
  // Two of the refused rows, 12345678900 and 52039174865, fail on the check digit alone. The next
  // two have 10 and 12 digits. The letter at the end and the blank at the start keep the length at
  // 11, so counting characters would not catch them.
  const Case cases[] = {
      {"12345678903", true},
      {"52039174864", true},
      {"48271639504", true},
      {"11111111119", true},
      {"12345678900", false},
      {"52039174865", false},
      {"1234567890", false},
      {"123456789031", false},
      {"1234567890a", false},
      {" 2345678903", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(OibValid(c.Oib), c.Valid) << c.Oib;
}

// SuggestPhone gives either a plus followed by digits or an empty string, so a caller can tell a
// sure suggestion from none. 01/123-456 loses its separators, then its leading 0 gives way to
// +385, which makes +3851123456.
TEST(Phone, SuggestedInTheSchemasForm) {
  struct Case {
    const char* Typed;
    const char* Suggested;  // "" when no sure form
  };
  // The international 00 has to be told apart from the single trunk 0: taken as a trunk 0, 00385 1
  // 2345678 would become +385038512345678. The length cases fit the 8 to 13 digits that the
  // telephone rule asks for: "0" would leave just the three digits of 385, and 00385123456789012
  // leaves 15 after its 00.
  const Case cases[] = {
      {"01/123-456", "+3851123456"},  // Zagreb, the trunk 0 gives way to +385
      {"01 2345 678", "+38512345678"},
      {"091 234 5678", "+385912345678"},  // mobile
      {"(031) 200-300", "+38531200300"},
      {"00385 1 2345678", "+38512345678"},  // international prefix 00
      {"+385 1 234 5678", "+38512345678"},
      {"+38512345678", "+38512345678"},
      {"38512345678", "+38512345678"},  // a number cell keeps no plus
      {"1234567", ""},                  // no area code
      {"01/123-456 lok. 12", ""},       // letters: nothing sure
      {"0", ""},                        // too short
      {"00385123456789012", ""},        // too long
      {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SuggestPhone(QString::fromUtf8(c.Typed)), QString::fromUtf8(c.Suggested)) << c.Typed;
}

// The spelling rules rest on this key: two invoice numbers of a customer, or two tax numbers, with
// the same key are reported as one thing spelled in several ways. Folding too much would warn
// about different invoices, folding too little would miss the same one.
TEST(Spelling, SameKeyOnlyForCaseBlanksAndAccents) {
  struct Case {
    const char* A;
    const char* B;
    bool Same;
  };
  // Punctuation counts, so R-1 and R1 stay apart, while a blank is dropped wherever it stands, a
  // non-breaking one (U+00A0) included. Folding to the base letter also makes č and ć equal. Đ has
  // no Unicode decomposition into D and an accent, so stripping accents alone would not bring
  // ĐAKOVO to dakovo.
  const Case cases[] = {
      {"R-1/2024", "r-1 / 2024", true},
      {"Čćžšđ", "cczsd", true},
      {"ĐAKOVO", "dakovo", true},
      {"HR 123", "hr123", true},
      {"R-1", "R-2", false},
      {"R-1", "R1", false},
      {"č", "ć", true},
      {"", " ", true},
      // Croatian letters beside others that only the general path folds.
      {"Čé-Ü", "ce-u", true},
      {"Ž\u00a01", "z1", true},
      {"Š", "ß", false},
  };
  // Two keys are compared with each other instead of with a fixed text, so the form of the key may
  // change as long as the same spellings fall together.
  for (const Case& c : cases)
    EXPECT_EQ(SpellingKey(QString::fromUtf8(c.A)) == SpellingKey(QString::fromUtf8(c.B)), c.Same)
        << c.A << " / " << c.B;
}

// A report the rules find nothing in: one customer with one invoice, due before the cut-off.
TCheckData CleanReport() {
  // Each rule case starts from these values and changes one thing, so a new rule that objects to
  // any of them makes the cases below give two findings instead of one. Header and customer totals
  // are left as they are, not summed from the invoice.
  TCheckData d;
  // The four dates must not run backwards: period start, period end, as-of date, cut-off. Period
  // end and as-of date are the same day here, which is allowed.
  d.Header.DatumOd = QDate(2024, 1, 1);
  d.Header.DatumDo = QDate(2024, 3, 31);
  d.Header.NaDan = QDate(2024, 3, 31);
  d.Header.NisuNaplaceniDo = QDate(2024, 4, 20);
  d.Header.HasTaxpayer = true;
  d.Header.Oib = "52039174864";
  // A company has Naziv and leaves Ime and Prezime empty; filling those too would be a finding of
  // its own.
  d.Header.Naziv = "Papirnica Lipovac d.o.o.";
  d.Header.Telefon = "+38531200300";
  // The first field is K1, the number that ties invoices to their customer and that appears in
  // "kupac 1". The second is the kind of tax number, 1 for an OIB, so the third must pass the
  // check digit.
  d.Customers.push_back({1, 1, "48271639504", "Alfa d.o.o."});
  // Amounts are whole cents: 100,00 plus 25,00 VAT makes 125,00, nothing paid. The leading 1 is
  // the customer's K1. Due on 10.2.2024, the invoice is well before the cut-off of 20.4.2024.
  d.Invoices.push_back({1, "R-1", QDate(2024, 1, 10), QDate(2024, 2, 10), 10000, 2500, 12500, 0});
  return d;
}

// When this fails, look here before the rule cases: a finding on the unchanged report is added to
// theirs and breaks their count of one.
TEST(Rules, CleanReportHasNoFindings) {
  const Findings f = CheckRules(CleanReport());
  for (const Finding& x : f) ADD_FAILURE() << FindingLine(x).toStdString();
}

// The cases fill these fields by position, so their order matters. ExpectFinding reads the six
// texts by name and compares Customer, Invoice, Field and Value whole. Problem and Fix are only
// searched for, and an empty fragment would be found in any text, so a case should give a real
// one.
struct TRuleCase {
  // Becomes the last part of the test's name, so it may hold only letters, digits and underscores
  // and must be unique within its table.
  const char* Name;
  // Gets a fresh clean report and changes it in place. It must cause exactly one finding, so a
  // change with side effects has to undo them itself.
  std::function<void(TCheckData&)> Change;
  Severity Level;
  const char* Customer;  // "" for the header
  const char* Invoice;
  const char* Field;
  // The value as the user reads it, not as stored: -10000 cents is "-100,00" and a date is
  // "31.12.2023".
  const char* Value;
  const char* Problem;  // a fragment
  const char* Fix;      // a fragment
};

// One parameterised suite serves the three tables below; the table's name comes first in the
// test's name, as in Header/Rule.GivesItsOneFinding/DatumOdMissing.
class Rule : public ::testing::TestWithParam<TRuleCase> {};

TEST_P(Rule, GivesItsOneFinding) {
  const TRuleCase& c = GetParam();
  // Built anew for each case, so no change carries over into the next.
  TCheckData d = CleanReport();
  c.Change(d);
  const Findings found = CheckRules(d);
  // The count is as much the point as the texts: one fault must not be reported by two rules.
  // ASSERT also stops the test before front() is called on an empty list. The lambda that lists
  // the findings runs only when the count is wrong.
  ASSERT_EQ(found.size(), 1u) << [&] {
    std::string s;
    for (const Finding& f : found) s += FindingLine(f).toStdString() + "\n";
    return s;
  }();
  const Finding& f = found.front();
  EXPECT_EQ(f.Level, c.Level);
  ExpectFinding(f, c);
}

// Must match K1 and K4 of the customer in CleanReport; renaming or renumbering it there breaks the
// customer and invoice cases.
const char* kAlfa = "kupac 1, Alfa d.o.o.";
const Severity E = Severity::Error;
const Severity W = Severity::Warning;

// Findings on the header name neither customer nor invoice. A missing date must give its own error
// only, with no complaint about the order of dates that cannot be compared. The limit of 15 digits
// counts the cents too: 1'000'000'000'000'002 has 16 digits and is shown as 10000000000000,02. The
// last case takes the largest 64-bit value, 19 digits, which must still be printed exactly.
INSTANTIATE_TEST_SUITE_P(
    Header, Rule,
    ::testing::Values(
        TRuleCase{"DatumOdMissing", [](TCheckData& d) { d.Header.DatumOd = QDate(); }, E, "", "",
                  "Razdoblje od", "", "nije upisan", "Upišite datum"},
        TRuleCase{"NisuNaplaceniDoMissing",
                  [](TCheckData& d) { d.Header.NisuNaplaceniDo = QDate(); }, E, "", "",
                  "Nisu naplaćeni do", "", "nije upisan", "Upišite datum"},
        TRuleCase{"PeriodEndsBeforeItStarts",
                  [](TCheckData& d) { d.Header.DatumDo = QDate(2023, 12, 31); }, E, "", "",
                  "Razdoblje do", "31.12.2023", "prije datuma \"Razdoblje od\" (1.1.2024)",
                  "Redoslijed"},
        TRuleCase{"AsOfBeforePeriodEnd", [](TCheckData& d) { d.Header.NaDan = QDate(2024, 3, 30); },
                  E, "", "", "Stanje na dan", "30.3.2024", "prije datuma \"Razdoblje do\"",
                  "Redoslijed"},
        TRuleCase{"CutOffBeforeAsOf",
                  [](TCheckData& d) {
                    d.Header.NisuNaplaceniDo = QDate(2024, 3, 1);
                    // The due date must not lie after the new cut-off of 1.3.2024, or the invoice
                    // would also be warned about as not yet due. CleanReport already has this
                    // date; setting it here keeps the case independent of that.
                    d.Invoices[0].R4 = QDate(2024, 2, 10);
                  },
                  E, "", "", "Nisu naplaćeni do", "1.3.2024", "prije datuma \"Stanje na dan\"",
                  "Redoslijed"},
        // A 0 in a spreadsheet's date cell.
        TRuleCase{"PeriodStartsIn1900", [](TCheckData& d) { d.Header.DatumOd = QDate(1900, 1, 1); },
                  W, "", "", "Razdoblje od", "1.1.1900", "prije 2000. godine", "Provjerite godinu"},
        TRuleCase{"TaxpayerOibMissing", [](TCheckData& d) { d.Header.Oib = " "; }, E, "", "",
                  "OIB obveznika", " ", "nije upisan", "11 znamenki"},
        TRuleCase{"TaxpayerRowMissing",
                  [](TCheckData& d) {
                    // The name stays filled, so the missing OIB is the one thing to report; the
                    // missing row must not add a finding of its own.
                    d.Header.HasTaxpayer = false;
                    d.Header.Oib.clear();
                  },
                  E, "", "", "OIB obveznika", "", "nije upisan", "11 znamenki"},
        // A company by its name, a natural person by first and last name: one of the two.
        TRuleCase{"TaxpayerWithoutAName", [](TCheckData& d) { d.Header.Naziv = " "; }, E, "", "",
                  "Naziv obveznika", "", "nije upisan, a nisu ni ime i prezime", "fizička osoba"},
        TRuleCase{"TaxpayerPersonWithoutLastName",
                  [](TCheckData& d) {
                    d.Header.Naziv.clear();
                    // One of the two personal names is enough to treat the taxpayer as a person,
                    // so the error is about the missing last name and not about the empty Naziv.
                    d.Header.Ime = "Ivana";
                  },
                  E, "", "", "Prezime obveznika", "", "nije upisano", "fizička osoba"},
        TRuleCase{"TaxpayerNamedBothWays",
                  [](TCheckData& d) {
                    // The finding carries Naziv as its value and quotes the personal name, joined
                    // as "Ivana Lipovac", in the problem text.
                    d.Header.Ime = "Ivana";
                    d.Header.Prezime = "Lipovac";
                  },
                  E, "", "", "Naziv obveznika", "Papirnica Lipovac d.o.o.",
                  "i naziv i ime ili prezime (Ivana Lipovac)", "samo ime i prezime"},
        TRuleCase{"TaxpayerOibCheckDigit", [](TCheckData& d) { d.Header.Oib = "52039174865"; }, E,
                  "", "", "OIB obveznika", "52039174865", "kontrolna znamenka", "Provjerite"},
        TRuleCase{"TaxpayerOibShort", [](TCheckData& d) { d.Header.Oib = "5203917486"; }, E, "", "",
                  "OIB obveznika", "5203917486", "11 znamenki", "Provjerite"},
        TRuleCase{"TaxpayerOibWithCountryPrefix",
                  [](TCheckData& d) { d.Header.Oib = "HR52039174864"; }, E, "", "", "OIB obveznika",
                  "HR52039174864", "11 znamenki", "bez oznake države: 52039174864."},
        TRuleCase{"TelephoneAsWrittenInCroatia",
                  [](TCheckData& d) { d.Header.Telefon = "01/123-456"; }, E, "", "",
                  "Telefon sastavljača", "01/123-456", "+ i 8 do 13 znamenki",
                  "Upišite \"+3851123456\""},
        TRuleCase{"FaxWithoutAreaCode", [](TCheckData& d) { d.Header.Fax = "200-301"; }, E, "", "",
                  "Telefaks sastavljača", "200-301", "+ i 8 do 13 znamenki", "npr. +38511234567"},
        TRuleCase{"TelephoneTooShortAfterPlus", [](TCheckData& d) { d.Header.Telefon = "+3851"; },
                  E, "", "", "Telefon sastavljača", "+3851", "+ i 8 do 13 znamenki",
                  "npr. +38511234567"},
        // 9 999 999 999 999,99 + 0,03: named to the cent, never rounded to fit.
        TRuleCase{"FormTotalBeyondFifteenDigits",
                  [](TCheckData& d) { d.Header.Totals[0] = 1'000'000'000'000'002LL; }, E, "", "",
                  "Ukupan iznos računa obrasca", "10000000000000,02", "više od 15 znamenki (16)",
                  "ne zaokružuje"},
        TRuleCase{"UnpaidFormTotalFarBeyond",
                  [](TCheckData& d) { d.Header.Totals[4] = 9'223'372'036'854'775'807LL; }, E, "",
                  "", "Ukupno neplaćeno obrasca", "92233720368547758,07",
                  "više od 15 znamenki (19)", "ne zaokružuje"}),
    [](const auto& info) { return std::string(info.param.Name); });

// These findings name the customer and leave the invoice empty. An OIB that can be repaired gets
// the repaired number in its fix: the country prefix, blanks or a lost leading zero are put right,
// so 4827163959 is suggested as 04827163959. A wrong check digit offers no number, only advice.
INSTANTIATE_TEST_SUITE_P(
    Customers, Rule,
    ::testing::Values(
        TRuleCase{"KindMissing", [](TCheckData& d) { d.Customers[0].K2.reset(); }, E, kAlfa, "",
                  "Oznaka poreznog broja", "", "nije upisana", "1 (OIB)"},
        TRuleCase{"CustomerTotalBeyondFifteenDigits",
                  [](TCheckData& d) { d.Customers[0].Totals[2] = 1'234'567'890'123'456LL; }, E,
                  kAlfa, "", "Ukupan iznos s PDV-om kupca", "12345678901234,56",
                  "više od 15 znamenki (16)", "ne zaokružuje"},
        TRuleCase{"CustomerTotalAtTheLimitPasses",
                  [](TCheckData& d) {
                    // 15 digits, 9999999999999,99, is the largest total allowed. As the suite
                    // demands one finding, the kind is set to 0 to supply it; if the limit were
                    // one too low, a second finding would fail the case.
                    d.Customers[0].Totals[0] = 999'999'999'999'999LL;
                    d.Customers[0].K2 = 0;
                  },
                  E, kAlfa, "", "Oznaka poreznog broja", "0", "1, 2 ili 3", "1 (OIB)"},
        TRuleCase{"KindOutOfRange", [](TCheckData& d) { d.Customers[0].K2 = 4; }, E, kAlfa, "",
                  "Oznaka poreznog broja", "4", "1, 2 ili 3", "1 (OIB)"},
        TRuleCase{"KindZero", [](TCheckData& d) { d.Customers[0].K2 = 0; }, E, kAlfa, "",
                  "Oznaka poreznog broja", "0", "1, 2 ili 3", "1 (OIB)"},
        TRuleCase{"TaxNumberMissing", [](TCheckData& d) { d.Customers[0].K3 = ""; }, E, kAlfa, "",
                  "Porezni broj kupca", "", "nije upisan", "Upišite"},
        TRuleCase{"CustomerOibCheckDigit", [](TCheckData& d) { d.Customers[0].K3 = "48271639505"; },
                  E, kAlfa, "", "OIB kupca", "48271639505", "kontrolna znamenka", "oznaku"},
        TRuleCase{"CustomerOibWithCountryPrefix",
                  [](TCheckData& d) { d.Customers[0].K3 = "HR48271639504"; }, E, kAlfa, "",
                  "OIB kupca", "HR48271639504", "11 znamenki", "bez oznake države: 48271639504."},
        TRuleCase{"CustomerOibGroupedByBlanks",
                  [](TCheckData& d) { d.Customers[0].K3 = "482 716 395 04"; }, E, kAlfa, "",
                  "OIB kupca", "482 716 395 04", "11 znamenki",
                  "bez razmaka i crtica: 48271639504."},
        // A number cell of a spreadsheet drops the leading zero.
        TRuleCase{"CustomerOibWithoutItsLeadingZero",
                  [](TCheckData& d) { d.Customers[0].K3 = "4827163959"; }, E, kAlfa, "",
                  "OIB kupca", "4827163959", "11 znamenki",
                  "s vodećom nulom, kao tekst: 04827163959."},
        TRuleCase{"NoCustomers",
                  [](TCheckData& d) {
                    // Both lists are emptied, so that no invoice is left with the K1 of a customer
                    // that is gone.
                    d.Customers.clear();
                    d.Invoices.clear();
                  },
                  E, "", "", "Popis kupaca", "", "nijednog kupca", "barem jedan"},
        TRuleCase{"CustomerWithoutInvoices", [](TCheckData& d) { d.Invoices.clear(); }, W, kAlfa,
                  "", "Računi kupca", "", "nijedan račun", "uklonite"},
        TRuleCase{"TaxNumberSpelledTwoWays",
                  [](TCheckData& d) {
                    // The calculation makes a customer of each spelling.
                    d.Customers[0] = {1, 2, "HR 48271639504", "Alfa d.o.o."};
                    // Kind 2 keeps the OIB rule away from these prefixed numbers. The two
                    // spellings differ in case and a blank, so they share a key, and the warning
                    // goes to the first customer.
                    d.Customers.push_back({2, 2, "hr48271639504", "Alfa"});
                    // The second customer needs an invoice, or it would be warned about for having
                    // none. The same invoice number is no fault here, because K1 is set to 2 and
                    // numbers are compared within one customer.
                    d.Invoices.push_back(d.Invoices[0]);
                    d.Invoices[1].K1 = 2;
                  },
                  W, kAlfa, "", "Porezni broj kupca", "HR 48271639504\", \"hr48271639504",
                  "na više načina", "svuda jednako"},
        TRuleCase{"InvoiceNumberSpelledTwoWays",
                  [](TCheckData& d) {
                    d.Invoices.push_back(d.Invoices[0]);
                    // The expected value holds both spellings with quotes between them, since
                    // FindingLine puts the outer quotes around the value: it reads "R-1", "r - 1".
                    // The invoice is named by its first spelling.
                    d.Invoices[1].R2 = "r - 1";
                  },
                  W, kAlfa, "R-1", "Broj računa", "R-1\", \"r - 1", "na više načina",
                  "svuda jednako"},
        TRuleCase{"InvoiceNumberWithAccentTwoWays",
                  [](TCheckData& d) {
                    // Renamed before it is copied; the copy then gets the spelling without the
                    // accent and in capitals.
                    d.Invoices[0].R2 = "Rč-1";
                    d.Invoices.push_back(d.Invoices[0]);
                    d.Invoices[1].R2 = "RC-1";
                  },
                  W, kAlfa, "Rč-1", "Broj računa", "Rč-1\", \"RC-1", "na više načina",
                  "svuda jednako"}),
    [](const auto& info) { return std::string(info.param.Name); });

// Amounts are changed one at a time, and the total R8 is not expected to be compared with R6 plus
// R7: a changed R8 gives the digit limit alone, a negative R6 the sign alone. Most limits are
// passed by the smallest step, such as 12501 paid of 12500 or due on 21.4.2024 with a cut-off of
// 20.4.2024.
INSTANTIATE_TEST_SUITE_P(
    Invoices, Rule,
    ::testing::Values(
        TRuleCase{"InvoiceWithVatBeyondFifteenDigits",
                  [](TCheckData& d) { d.Invoices[0].R8 = 1'000'000'000'000'002LL; }, E, kAlfa,
                  "R-1", "Iznos računa s PDV-om", "10000000000000,02", "više od 15 znamenki",
                  "ne zaokružuje"},
        TRuleCase{"NegativeAmount", [](TCheckData& d) { d.Invoices[0].R6 = -10000; }, E, kAlfa,
                  "R-1", "Iznos računa", "-100,00", "negativan", "0 ili veći"},
        TRuleCase{"NegativeVat", [](TCheckData& d) { d.Invoices[0].R7 = -1; }, E, kAlfa, "R-1",
                  "Iznos PDV-a", "-0,01", "negativan", "0 ili veći"},
        TRuleCase{"NegativePaid", [](TCheckData& d) { d.Invoices[0].R9 = -500; }, E, kAlfa, "R-1",
                  "Plaćeni iznos", "-5,00", "negativan", "0 ili veći"},
        TRuleCase{"PaidMoreThanTotal", [](TCheckData& d) { d.Invoices[0].R9 = 12501; }, E, kAlfa,
                  "R-1", "Plaćeni iznos", "125,01", "veći od iznosa računa s PDV-om (125,00)",
                  "ne može biti veći"},
        TRuleCase{"AmountZero",
                  [](TCheckData& d) {
                    // Amount, VAT and total go to 0 together. The paid 0 is then not above the
                    // total, and no VAT is left without an amount, so the missing amount is the
                    // only thing to warn about.
                    d.Invoices[0].R6 = 0;
                    d.Invoices[0].R7 = 0;
                    d.Invoices[0].R8 = 0;
                  },
                  W, kAlfa, "R-1", "Iznos računa", "0,00", "nema iznosa", "izostavite"},
        // The amount and the VAT in each other's column.
        TRuleCase{"VatAboveTheHighestRate",
                  [](TCheckData& d) {
                    // The clean invoice's figures swapped in kind: 25,00 with 100,00 VAT, where 25
                    // % would be 6,25. Their sum stays 125,00, so R8 still fits.
                    d.Invoices[0].R6 = 2500;
                    d.Invoices[0].R7 = 10000;
                  },
                  W, kAlfa, "R-1", "Iznos PDV-a", "100,00", "veći od 25 % iznosa računa (25,00)",
                  "zamijenjeni"},
        TRuleCase{"IssueDateMissing", [](TCheckData& d) { d.Invoices[0].R3 = QDate(); }, E, kAlfa,
                  "R-1", "Datum računa", "", "nije upisan", "Upišite datum"},
        TRuleCase{"DueDateMissing", [](TCheckData& d) { d.Invoices[0].R4 = QDate(); }, E, kAlfa,
                  "R-1", "Datum dospijeća", "", "nije upisan", "Upišite datum"},
        TRuleCase{"NotYetDue", [](TCheckData& d) { d.Invoices[0].R4 = QDate(2024, 4, 21); }, W,
                  kAlfa, "R-1", "Datum dospijeća", "21.4.2024", "još nije dospio", "Nedospjeli"},
        TRuleCase{"IssuedIn1900", [](TCheckData& d) { d.Invoices[0].R3 = QDate(1900, 1, 1); }, W,
                  kAlfa, "R-1", "Datum računa", "1.1.1900", "prije 2000. godine",
                  "0 u ćeliji datuma"},
        // A year typed with a slip of the finger.
        TRuleCase{"IssuedInTheYear1024",
                  [](TCheckData& d) { d.Invoices[0].R3 = QDate(1024, 1, 10); }, W, kAlfa, "R-1",
                  "Datum računa", "10.1.1024", "prije 2000. godine", "Provjerite godinu"},
        TRuleCase{"IssuedAfterDue", [](TCheckData& d) { d.Invoices[0].R3 = QDate(2024, 2, 11); }, W,
                  kAlfa, "R-1", "Datum računa", "11.2.2024", "nakon datuma dospijeća (10.2.2024)",
                  "Provjerite"}),
    [](const auto& info) { return std::string(info.param.Name); });

// The edges that must stay quiet: paid exactly the total, due on the cut-off day, a
// kind-2 tax number that is no OIB, one invoice number in other case at two customers.
TEST(Rules, EdgesThatAreNoFault) {
  // Counterparts of the cases above, on the permitted side of each limit: 12500 paid of 12500, due
  // on 20.4.2024 itself, issued on 1.1.2000. VAT of 25,99 on 100,00 is 0,99 over the exact 25 %
  // and must still pass as rounding. An empty VAT is also quiet here; CheckLoadedAmounts is what
  // warns about it, from the loaded file.
  const std::vector<std::pair<const char*, std::function<void(TCheckData&)>>> quiet = {
      {"PaidInFull", [](TCheckData& d) { d.Invoices[0].R9 = 12500; }},
      {"DueOnTheCutOff", [](TCheckData& d) { d.Invoices[0].R4 = QDate(2024, 4, 20); }},
      {"IssuedOnTheDueDate", [](TCheckData& d) { d.Invoices[0].R3 = QDate(2024, 2, 10); }},
      {"Kind2IsNoOib",
       [](TCheckData& d) {
         // With kind 1 this number would fail for its length. K1 stays 1, so the invoice still has
         // its customer.
         d.Customers[0] = {1, 2, "HR12345", "Alfa d.o.o."};
       }},
      {"SameNumberAtTwoCustomers",
       [](TCheckData& d) {
         d.Customers.push_back({2, 1, "52039174864", "Beta"});
         // "r-1" and "R-1" have the same spelling key, but K1 differs: two customers may each have
         // an invoice of that number.
         d.Invoices.push_back({2, "r-1", QDate(2024, 1, 1), QDate(2024, 1, 2), 100, 0, 100, 0});
       }},
      {"AllDatesOnOneDay",
       [](TCheckData& d) {
         // The order rules object only to a date before its predecessor, so equal dates pass. The
         // invoice, due on 10.2.2024, remains before the earlier cut-off.
         d.Header.DatumOd = d.Header.DatumDo = d.Header.NaDan = d.Header.NisuNaplaceniDo =
             QDate(2024, 3, 31);
       }},
      {"NoFax", [](TCheckData& d) { d.Header.Fax.clear(); }},
      {"TaxpayerIsANaturalPerson",
       [](TCheckData& d) {
         // Without Naziv both personal names are needed; leaving one out is the error in
         // TaxpayerPersonWithoutLastName.
         d.Header.Naziv.clear();
         d.Header.Ime = "Ivana";
         d.Header.Prezime = "Lipovac";
       }},
      // 25 % and the rounding of an invoice's lines; no VAT at all.
      {"VatAtTheHighestRate", [](TCheckData& d) { d.Invoices[0].R7 = 2599; }},
      {"NoVat", [](TCheckData& d) { d.Invoices[0].R7 = 0; }},
      {"VatLeftEmpty", [](TCheckData& d) { d.Invoices[0].R7.reset(); }},
      {"IssuedOnTheFirstDayOf2000", [](TCheckData& d) { d.Invoices[0].R3 = QDate(2000, 1, 1); }},
  };
  for (const auto& [name, change] : quiet) {
    TCheckData d = CleanReport();
    change(d);
    // Any finding fails the edge, a warning as much as an error, and the loop goes on to the
    // remaining edges.
    for (const Finding& f : CheckRules(d))
      ADD_FAILURE() << name << ": " << FindingLine(f).toStdString();
  }
}

}  // namespace
