// The report's fields as a load stores them: each value as meant or named, the same text
// read the same from a workbook and an XML file, and the findings that name them.
#include <gtest/gtest.h>

#include "model/catalogue.h"
#include "model/ex_stringdataset.h"
#include "model/loadfindings.h"
#include "testsupport.h"
#include "util/fw_error.h"
#include "util/fw_utils.h"

namespace {

std::string S(const QString& s) { return s.toStdString(); }

// The report's own fields in the modes that read values: 3 (a workbook) and 1 (an XML
// file). Each value is stored as meant, or stored empty (a workbook) and named; in an XML
// file a refused value stays for the database write to refuse, but is named already.
struct TFieldCase {
  int mode;
  const char* field;
  const char* value;
  const char* stored;
  int issue;  // a TIssueKind, -1 when none
};

void PrintTo(const TFieldCase& c, std::ostream* os) {
  *os << "mode " << c.mode << ' ' << c.field << " \"" << c.value << '"';
}

class ReportFieldTest : public ::testing::TestWithParam<TFieldCase> {
 protected:
  void SetUp() override { InitUtils(QStringLiteral("d.M.yyyy")); }
};

constexpr int kNone = -1;
constexpr int Kind(TIssueKind k) { return static_cast<int>(k); }

TEST_P(ReportFieldTest, StoresTheValueAsMeantOrNamesIt) {
  const TFieldCase& c = GetParam();
  auto racun = DefineTable(QStringLiteral("Racun"));
  racun->SetMode(c.mode);
  racun->AppendRow();
  racun->SetValue(QString::fromLatin1(c.field), QString::fromUtf8(c.value), true);
  EXPECT_EQ(S(racun->GetValue(QString::fromLatin1(c.field))), c.stored);
  if (c.issue == kNone) {
    EXPECT_TRUE(racun->Issues.empty());
  } else {
    ASSERT_EQ(racun->Issues.size(), 1u);
    const TValueIssue& i = racun->Issues[0];
    EXPECT_EQ(static_cast<int>(i.Kind), c.issue);
    EXPECT_EQ(i.Row, 0);
    EXPECT_EQ(S(racun->Fields[i.Field]->Name), c.field);
    EXPECT_EQ(S(i.Value), c.value);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReportFieldTest,
    ::testing::Values(
        // Workbook text cells.
        TFieldCase{3, "R6", "3840,50", "3840.50", kNone},
        TFieldCase{3, "R6", "1.234,56", "1234.56", kNone},
        TFieldCase{3, "R6", "3840.50", "3840.50", Kind(TIssueKind::DecimalPointRead)},
        TFieldCase{3, "R6", "1.234", "", Kind(TIssueKind::AmbiguousNumber)},
        TFieldCase{3, "R7", "tisuću", "", Kind(TIssueKind::NotNumber)},
        TFieldCase{3, "R9", "", "", kNone}, TFieldCase{3, "R3", "6.11.2023", "2023-11-06", kNone},
        TFieldCase{3, "R3", "2023-11-06", "2023-11-06", kNone},
        TFieldCase{3, "R4", "31.2.2024", "", Kind(TIssueKind::NotDate)},
        TFieldCase{3, "R4", "", "", kNone},
        // The days of delay are the calculation's: a workbook's are neither read nor named.
        TFieldCase{3, "R5", "1.000", "1.000", kNone}, TFieldCase{3, "R5", "1.5", "1.5", kNone},
        TFieldCase{3, "R5", "", "", kNone},
        // XML values.
        TFieldCase{1, "R6", "3840.50", "3840.50", kNone},
        TFieldCase{1, "R6", "3840,50", "3840.50", Kind(TIssueKind::DecimalCommaRead)},
        TFieldCase{1, "R7", "tisuću", "tisuću", Kind(TIssueKind::NotNumber)},
        TFieldCase{1, "R3", "2023-11-06", "2023-11-06", kNone},
        TFieldCase{1, "R3", "6.11.2023", "6.11.2023", Kind(TIssueKind::NotDate)}));

// The one rule for a text amount, through a workbook load (mode 3) and an XML load (mode 1):
// the same number either way, or refused either way; the finding says what was read.
struct TAmountLoadCase {
  const char* value;
  const char* workbook;  // stored; "" when refused
  int workbookIssue;
  const char* xml;  // stored (a refused value stays for the database write to refuse)
  int xmlIssue;
  const char* problem;  // a fragment of the workbook finding's text; "" when none
};

void PrintTo(const TAmountLoadCase& c, std::ostream* os) { *os << '"' << c.value << '"'; }

class AmountLoadTest : public ::testing::TestWithParam<TAmountLoadCase> {
 protected:
  void SetUp() override { InitUtils(QStringLiteral("d.M.yyyy")); }
};

TEST_P(AmountLoadTest, ReadsTheSameFromAWorkbookAndAnXmlFile) {
  const TAmountLoadCase& c = GetParam();
  for (const int mode : {3, 1}) {
    SCOPED_TRACE(mode == 3 ? "workbook" : "XML");
    auto racun = DefineTable(QStringLiteral("Racun"));
    racun->SetMode(mode);
    if (mode == 3) racun->SourceSheet = QStringLiteral("Racuni");
    racun->AppendRow();
    racun->SetValue(QStringLiteral("R6"), QString::fromUtf8(c.value), true);
    EXPECT_EQ(S(racun->GetValue(QStringLiteral("R6"))), mode == 3 ? c.workbook : c.xml);
    const int issue = mode == 3 ? c.workbookIssue : c.xmlIssue;
    if (issue == kNone) {
      EXPECT_TRUE(racun->Issues.empty());
      continue;
    }
    ASSERT_EQ(racun->Issues.size(), 1u);
    EXPECT_EQ(static_cast<int>(racun->Issues[0].Kind), issue);
    kavrel::Findings out;
    AppendFindings(*racun, out);
    ASSERT_EQ(out.size(), 1u);
    // Named as typed.
    EXPECT_EQ(S(out[0].Value), c.value);
    if (mode == 3 && *c.problem) {
      EXPECT_TRUE(out[0].Problem.contains(QString::fromUtf8(c.problem))) << S(out[0].Problem);
    }
  }
}

constexpr int kAmbiguous = Kind(TIssueKind::AmbiguousNumber);
constexpr int kNotNumber = Kind(TIssueKind::NotNumber);
constexpr int kOutOfRange = Kind(TIssueKind::OutOfRange);
constexpr int kPointRead = Kind(TIssueKind::DecimalPointRead);
constexpr int kCommaRead = Kind(TIssueKind::DecimalCommaRead);

INSTANTIATE_TEST_SUITE_P(
    Table, AmountLoadTest,
    ::testing::Values(
        TAmountLoadCase{"1234,56", "1234.56", kNone, "1234.56", kCommaRead, ""},
        TAmountLoadCase{"1.234,56", "1234.56", kNone, "1234.56", kCommaRead, ""},
        TAmountLoadCase{"1 234,56", "1234.56", kNone, "1234.56", kCommaRead, ""},
        TAmountLoadCase{"1 234,56", "1234.56", kNone, "1234.56", kCommaRead, ""},
        TAmountLoadCase{"1 234,56", "1234.56", kNone, "1234.56", kCommaRead, ""},
        TAmountLoadCase{"1234.56", "1234.56", kPointRead, "1234.56", kNone,
                        "pročitana kao decimalni zarez: 1234,56"},
        TAmountLoadCase{" 12,5 ", "12.5", kNone, "12.5", kCommaRead, ""},
        TAmountLoadCase{"-5", "-5", kNone, "-5", kNone, ""},
        TAmountLoadCase{"+5", "5", kNone, "5", kNone, ""},
        TAmountLoadCase{"5,5", "5.5", kNone, "5.5", kCommaRead, ""},
        TAmountLoadCase{"5.5", "5.5", kPointRead, "5.5", kNone, ""},
        TAmountLoadCase{".5", "0.5", kPointRead, "0.5", kNone, ""},
        TAmountLoadCase{"1e3", "1000", kNone, "1000", kNone, ""},
        // "1,234" was 1.23 in a workbook: either reading could be meant, so neither is taken.
        TAmountLoadCase{"1,234", "", kAmbiguous, "1,234", kAmbiguous, "zarez može biti"},
        TAmountLoadCase{"12,345", "", kAmbiguous, "12,345", kAmbiguous, "zarez može biti"},
        TAmountLoadCase{"1.234", "", kAmbiguous, "1.234", kAmbiguous, "točka može biti"},
        TAmountLoadCase{"1,234.56", "", kAmbiguous, "1,234.56", kAmbiguous, "engleskom"},
        TAmountLoadCase{"5.", "", kNotNumber, "5.", kNotNumber, "nije iznos"},
        TAmountLoadCase{"12,50 kn", "", kNotNumber, "12,50 kn", kNotNumber, "valuta"},
        TAmountLoadCase{"12,50 €", "", kNotNumber, "12,50 €", kNotNumber, "valuta"},
        // More than two decimals: rounded to cents on the digits, as before.
        TAmountLoadCase{"19091.975", "19091.98", kPointRead, "19091.98",
                        Kind(TIssueKind::RoundedToCents), "19091,98"},
        // The largest amount the form holds, and beyond it: refused by name, never 0.
        TAmountLoadCase{"9.999.999.999.999,99", "9999999999999.99", kNone, "9999999999999.99",
                        kCommaRead, ""},
        TAmountLoadCase{"10.000.000.000.000,00", "", kOutOfRange, "", kOutOfRange,
                        "više od 15 znamenki"},
        TAmountLoadCase{"100000000000000000.00", "", kOutOfRange, "", kOutOfRange,
                        "više od 15 znamenki"},
        TAmountLoadCase{"9999999999999.995", "", kOutOfRange, "", kOutOfRange,
                        "više od 15 znamenki"}));

// A finding names the place the user finds the value at: the sheet and the sheet row of a
// workbook (not the row's index in the block), or the line of an XML file.
TEST(LoadFindings, PlaceCustomerInvoiceFieldAndValue) {
  InitUtils(QStringLiteral("d.M.yyyy"));
  auto racun = DefineTable(QStringLiteral("Racun"));
  racun->SetMode(3);
  racun->SourceSheet = QStringLiteral("Racuni");
  racun->SourceFirstLine = 15;  // the names row; the first invoice is on row 16
  ASSERT_TRUE(racun->LoadText(QStringLiteral("K3\tK4\tR2\tR6\n"
                                             "48271639504\tKupac Jedan\t2023-1187\t100,00\n"
                                             "12345678903\tKupac Dva\t7/2024\ttisuću\n"),
                              false));
  kavrel::Findings out;
  AppendFindings(*racun, out);
  ASSERT_EQ(out.size(), 1u);
  const kavrel::Finding& f = out[0];
  ExpectFindingAt(f, {kavrel::Severity::Error, "Racuni, red 17", "kupac 12345678903, Kupac Dva",
                      "7/2024", "Iznos računa", "tisuću"});
  EXPECT_EQ(S(kavrel::FindingLine(f)),
            "GREŠKA Racuni, red 17, kupac 12345678903, Kupac Dva, račun 7/2024: Iznos računa "
            "\"tisuću\" nije iznos. Upišite iznos brojkama, npr. 1234,56.");

  // One field per line: each value on its own sheet row.
  auto zaglavlje = DefineTable(QStringLiteral("Zaglavlje"));
  zaglavlje->SetMode(3);
  zaglavlje->SourceSheet = QStringLiteral("Podaci");
  zaglavlje->SourceFirstLine = 5;
  ASSERT_TRUE(
      zaglavlje->LoadText(QStringLiteral("NaDan\t31.3.2024\nNisuNaplaceniDo\t31.2.2024\n"), true));
  out.clear();
  AppendFindings(*zaglavlje, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(S(out[0].Place), "Podaci, red 6");
  EXPECT_EQ(S(out[0].Field), "Nisu naplaćeni do");
  EXPECT_TRUE(out[0].Customer.isEmpty());

  // A reread value is a warning that says what it was read as.
  racun->SourceSheet.clear();  // an XML file
  racun->ClearRows();
  racun->SetMode(1);
  racun->SourceLine = 23;
  racun->AppendRow();
  racun->SetValue(QStringLiteral("R6"), QStringLiteral("3840,50"), true);
  racun->SourceLine = 0;
  out.clear();
  AppendFindings(*racun, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].Level, kavrel::Severity::Warning);
  EXPECT_EQ(S(out[0].Place), "redak 23");
  EXPECT_TRUE(out[0].Problem.contains(QStringLiteral("3840.50"))) << S(out[0].Problem);

  // The kind of tax number is a code: a word typed there (refused by the database write) is
  // told the codes.
  racun->SetMode(3);
  racun->SourceSheet = QStringLiteral("Racuni");
  racun->SourceFirstLine = 3;
  ASSERT_TRUE(racun->LoadText(QStringLiteral("K2\tK3\nOIB\t48271639504\n"), false));
  racun->First();
  racun->AddIssue(racun->Fields.IndexOfName(QStringLiteral("K2")), TIssueKind::NotInteger,
                  QStringLiteral("OIB"));
  out.clear();
  AppendFindings(*racun, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(S(kavrel::FindingLine(out[0])),
            "GREŠKA Racuni, red 4, kupac 48271639504: Oznaka poreznog broja \"OIB\" mora biti 1, "
            "2 ili 3. Upišite 1 (OIB), 2 (PDV identifikacijski broj) ili 3 (ostali porezni "
            "brojevi).");
}

}  // namespace
