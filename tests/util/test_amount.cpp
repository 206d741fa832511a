// The one rule for a text amount, in both notations, and money as whole cents.
#include <limits>

#include "util/amount.h"
#include "util_test.h"

namespace {

using kavrel::TAmountNotation;
using kavrel::TAmountProblem;

constexpr TValueRead kEmpty = TValueRead::Empty;
constexpr TValueRead kExact = TValueRead::Exact;
constexpr TValueRead kReread = TValueRead::Reread;
constexpr TValueRead kRefused = TValueRead::Refused;

// One text, read from a workbook (local notation) and from an XML file (SQL notation): the
// same number either way, or refused either way for the same reason. Only whether it stood
// in its source's notation differs.
struct TAmountCase {
  const char* text;
  const char* sql;  // what it is read as; "" when refused or empty
  TValueRead local;
  TValueRead xml;
  TAmountProblem problem = TAmountProblem::None;
};

void PrintTo(const TAmountCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class AmountRule : public TFormatTest, public ::testing::WithParamInterface<TAmountCase> {};

TEST_P(AmountRule, ReadsTheSameFromEitherSource) {
  const TAmountCase& c = GetParam();
  const QString text = QString::fromUtf8(c.text);
  for (const auto& [source, expected] :
       {std::pair{TAmountNotation::Local, c.local}, std::pair{TAmountNotation::Sql, c.xml}}) {
    SCOPED_TRACE(source == TAmountNotation::Local ? "workbook" : "XML");
    const kavrel::TAmountRead r = kavrel::ReadAmount(text, source);
    EXPECT_EQ(r.How, expected);
    EXPECT_EQ(r.Sql.toStdString(), std::string(c.sql));
    EXPECT_EQ(r.Problem, c.problem);
  }
  // The two readers of the dataset are this rule.
  QString sql = QStringLiteral("stale");
  EXPECT_EQ(ReadLocalNumber(text, &sql), c.local);
  EXPECT_EQ(sql.toStdString(), std::string(c.sql));
  EXPECT_EQ(ReadSqlNumber(text, &sql), c.xml);
  EXPECT_EQ(sql.toStdString(), std::string(c.sql));
}

INSTANTIATE_TEST_SUITE_P(
    Table, AmountRule,
    ::testing::Values(
        TAmountCase{"1234,56", "1234.56", kExact, kReread},
        TAmountCase{"1.234,56", "1234.56", kExact, kReread},
        TAmountCase{"1 234,56", "1234.56", kExact, kReread},
        TAmountCase{"1234.56", "1234.56", kReread, kExact}, TAmountCase{"-5", "-5", kExact, kExact},
        TAmountCase{"+5", "5", kExact, kExact}, TAmountCase{"5,5", "5.5", kExact, kReread},
        TAmountCase{"5.5", "5.5", kReread, kExact}, TAmountCase{".5", "0.5", kReread, kExact},
        TAmountCase{",5", "0.5", kExact, kReread}, TAmountCase{"1e3", "1000", kExact, kExact},
        TAmountCase{"1,5E+15", "1500000000000000", kExact, kReread},
        TAmountCase{"2.5e-1", "0.25", kReread, kExact},
        TAmountCase{"1.234e3", "1234", kReread, kExact},
        // Beyond what the form holds is still read as the number it is: the caller refuses
        // it by name, never 0.
        TAmountCase{"100000000000000000.00", "100000000000000000.00", kReread, kExact},
        TAmountCase{"1.234.567", "1234567", kExact, kReread},
        TAmountCase{"12.345.678,90", "12345678.90", kExact, kReread},
        // Blanks around it, and a no-break, thin or narrow space between thousands.
        TAmountCase{"  12,5 ", "12.5", kExact, kReread},
        TAmountCase{"\u00a01234.56\u00a0", "1234.56", kReread, kExact},
        TAmountCase{"2\u00a0210,00", "2210.00", kExact, kReread},
        TAmountCase{"-1\u202f234\u2009567,5", "-1234567.5", kExact, kReread},
        TAmountCase{"-0,00", "0.00", kExact, kReread},
        // More than two decimals are read; the dataset rounds them to cents.
        TAmountCase{"19091.975", "19091.975", kReread, kExact},
        TAmountCase{"0,125", "0.125", kExact, kReread},
        TAmountCase{"1234,567", "1234.567", kExact, kReread}, TAmountCase{"", "", kEmpty, kEmpty},
        TAmountCase{" \u00a0", "", kEmpty, kEmpty},
        // A point or comma that may group thousands or be decimal: refused by name.
        TAmountCase{"1.234", "", kRefused, kRefused, TAmountProblem::Ambiguous},
        TAmountCase{"1,234", "", kRefused, kRefused, TAmountProblem::Ambiguous},
        TAmountCase{"12,345", "", kRefused, kRefused, TAmountProblem::Ambiguous},
        TAmountCase{"-123.456", "", kRefused, kRefused, TAmountProblem::Ambiguous},
        // English grouping is refused the same way, in both sources.
        TAmountCase{"1,234.56", "", kRefused, kRefused, TAmountProblem::EnglishGrouping},
        TAmountCase{"1,234,567", "", kRefused, kRefused, TAmountProblem::EnglishGrouping},
        // A currency beside the amount is refused: the amount is typed alone.
        TAmountCase{"12,50 kn", "", kRefused, kRefused, TAmountProblem::Currency},
        TAmountCase{"12.50 EUR", "", kRefused, kRefused, TAmountProblem::Currency},
        TAmountCase{"12,50\u20ac", "", kRefused, kRefused, TAmountProblem::Currency},
        TAmountCase{"\u20ac 12,50", "", kRefused, kRefused, TAmountProblem::Currency},
        // No number.
        TAmountCase{"5.", "", kRefused, kRefused, TAmountProblem::NotNumber},
        TAmountCase{"5,", "", kRefused, kRefused, TAmountProblem::NotNumber},
        TAmountCase{"1.23.4", "", kRefused, kRefused, TAmountProblem::NotNumber},
        TAmountCase{"12.34,5", "", kRefused, kRefused, TAmountProblem::NotNumber},
        TAmountCase{"1 234.56", "", kRefused, kRefused, TAmountProblem::NotNumber},
        TAmountCase{"12 34,5", "", kRefused, kRefused, TAmountProblem::NotNumber},
        TAmountCase{"1,2,3.4", "", kRefused, kRefused, TAmountProblem::NotNumber},
        TAmountCase{"1e", "", kRefused, kRefused, TAmountProblem::NotNumber},
        TAmountCase{"-", "", kRefused, kRefused, TAmountProblem::NotNumber},
        TAmountCase{"tisuću", "", kRefused, kRefused, TAmountProblem::NotNumber},
        TAmountCase{"12\t", "", kRefused, kRefused, TAmountProblem::NotNumber},
        TAmountCase{"0x1A", "", kRefused, kRefused, TAmountProblem::NotNumber}));

TEST(Cents, ReadExactlyAndRoundedHalfAwayFromZero) {
  struct Case {
    const char* text;
    std::optional<qint64> cents;
  };
  const Case cases[] = {
      {"9999999999999.99", 999'999'999'999'999LL},
      {"10000000000000.02", 1'000'000'000'000'002LL},
      {"92233720368547758.07", std::numeric_limits<qint64>::max()},
      {"-92233720368547758.08", std::numeric_limits<qint64>::min()},
      {"92233720368547758.08", std::nullopt},
      {"100000000000000000.00", std::nullopt},
      {"19091.975", 1'909'198},
      {"-0.005", -1},
      {"0.004", 0},
      {"5", 500},
      {".5", 50},
      {"+1.2", 120},
      {"", std::nullopt},
      {"1,5", std::nullopt},
      {"1e3", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(kavrel::CentsOfText(QString::fromUtf8(c.text)), c.cents) << c.text;
}

// What a dataset holds after the load goes to the database and the totals by the same rule:
// a value the load refused and kept as typed is no amount there either.
TEST(Cents, OfALoadedValueOnlyWhatTheRuleReadsExactly) {
  EXPECT_EQ(kavrel::SqlAmountCents(u"1234.56"), 123456);
  EXPECT_EQ(kavrel::SqlAmountCents(u"19091.975"), 1909198);
  EXPECT_EQ(kavrel::SqlAmountCents(u".5"), 50);
  EXPECT_EQ(kavrel::SqlAmountCents(u"1e3"), 100000);
  EXPECT_EQ(kavrel::SqlAmountCents(u"1.234"), std::nullopt);
  EXPECT_EQ(kavrel::SqlAmountCents(u"5."), std::nullopt);
  EXPECT_EQ(kavrel::SqlAmountCents(u"1,5"), std::nullopt);
  EXPECT_EQ(kavrel::SqlAmountCents(u"1e17"), std::nullopt);
}

TEST(Cents, PrintToTheCentWithAnySeparators) {
  EXPECT_EQ(kavrel::CentsText(1'000'000'000'000'002LL), QStringLiteral("10000000000000.02"));
  EXPECT_EQ(kavrel::CentsText(-5), QStringLiteral("-0.05"));
  EXPECT_EQ(kavrel::CentsText(0, QChar(',')), QStringLiteral("0,00"));
  EXPECT_EQ(kavrel::CentsText(1'000'000'000'000'002LL, QChar(','), QChar('.')),
            QStringLiteral("10.000.000.000.000,02"));
  EXPECT_EQ(kavrel::CentsText(std::numeric_limits<qint64>::min(), QChar(',')),
            QStringLiteral("-92233720368547758,08"));
}

TEST(Cents, FromTheDatabasesScaledIntegers) {
  EXPECT_EQ(kavrel::ScaledToCents(1'000'000'000'000'002LL, -2), 1'000'000'000'000'002LL);
  EXPECT_EQ(kavrel::ScaledToCents(15, 0), 1500);
  EXPECT_EQ(kavrel::ScaledToCents(15, -1), 150);
  EXPECT_EQ(kavrel::ScaledToCents(12300, -4), 123);  // 1.2300
  EXPECT_EQ(kavrel::ScaledToCents(12345, -4), std::nullopt);
  EXPECT_EQ(kavrel::ScaledToCents(std::numeric_limits<qint64>::max(), 0), std::nullopt);
}

TEST_F(TFormatTest, DecimalTextPrintsFromItsDigits) {
  const TFW_FormatInfo& local = UtilsInfo().LocalFormat;
  // A double keeps 15 digits: 10000000000000.02 would print as .00.
  EXPECT_EQ(kavrel::FormatDecimalText(QStringLiteral("#,##0.00"), u"10000000000000.02", local),
            QStringLiteral("10.000.000.000.000,02"));
  EXPECT_EQ(kavrel::FormatDecimalText(QStringLiteral("0.00"), u"-.05", local),
            QStringLiteral("-0,05"));
  EXPECT_EQ(kavrel::FormatDecimalText(QStringLiteral("0.00"), u"2.675", local),
            QStringLiteral("2,68"));
  EXPECT_EQ(kavrel::FormatDecimalText(QStringLiteral("0.00"), u"12", local),
            QStringLiteral("12,00"));
  EXPECT_EQ(kavrel::FormatDecimalText(QStringLiteral("0.00"), u"R-1", local), std::nullopt);
  // The same digits through a double agree where a double holds them.
  EXPECT_EQ(kavrel::FormatDecimalText(QStringLiteral("#,##0.00"), u"9999999999999.99", local),
            FormatFloat(QStringLiteral("#,##0.00"), 9999999999999.99, local));
}

}  // namespace
