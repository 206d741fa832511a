// Number texts in both notations, integers, number formatting and the current format.
#include <cmath>
#include <functional>
#include <limits>

#include "util_test.h"

namespace {

// Pins down how number texts are checked, converted, read and printed in the local notation
// (decimal comma) and the SQL one (decimal point), and how the current format is applied, saved
// and restored. Most tests walk a table of texts and expected results. The format is state shared
// by the calls: the tests expect to start with the local set current and nothing saved, and some
// switch it to show which functions follow it and which do not. The last part covers the readers
// that also say how sure a reading is.
struct TTextCase {
  const char* text;
  bool expected;
};

class NumberTest : public TFormatTest {};

// The strict check: it refuses the grouped "1.234,56" that ReadLocalNumber further down accepts.
// Spaces around the number pass, but a tab or a line end does not.
TEST_F(NumberTest, LocalNumericAcceptsOnlyDecimalCommaWithoutGrouping) {
  // One side of the comma may be empty but not both: "12," and ",5" pass, "," fails. "1e400" has
  // the right form but is beyond the range of a double, and digits other than 0 to 9 are refused.
  const TTextCase cases[] = {
      {"1234,56", true},   {"1.234,56", false},
      {"1234.56", false},  {" 12,5 ", true},
      {"12,5", true},      {"-12,5", true},
      {"+3", true},        {"12,", true},
      {",5", true},        {"1,5e3", true},
      {"0", true},         {"12,5,3", false},
      {"1 234,56", false}, {"12,5\t", false},
      {"", false},         {"   ", false},
      {",", false},        {"-", false},
      {"abc", false},      {"12a", false},
      {"0x1A", false},     {"inf", false},
      {"nan", false},      {"e5", false},
      {"1e400", false},    {"\u0661\u0662", false},
      {"12,5\n", false},   {"\n12,5", false},
      {"12,5\r\n", false}, {"12,5 \n", false},
      {"12,5\r", false},   {"1,5e3\n", false},
  };
  for (const TTextCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IsLocalNumeric(QString::fromUtf8(c.text)), c.expected);
  }
}

// Stricter than the local check: even a space before or after the number is refused. The rows with
// a final line end matter because in many pattern languages "$" also matches just before one.
TEST_F(NumberTest, SqlNumericAcceptsOnlyDecimalPointWithoutBlanks) {
  const TTextCase cases[] = {
      {"1234.56", true}, {"1234,56", false},  {"1 234.56", false}, {" 12.5", false},
      {"12.5 ", false},  {"-0.5", true},      {".5", true},        {"5.", true},
      {"1e5", true},     {"-1.5E-3", true},   {"1.2.3", false},    {"", false},
      {"12.5x", false},  {"1,234.56", false}, {"12.5\n", false},   {"12\n", false},
      {"1e5\n", false},
  };
  for (const TTextCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IsSqlNumeric(QString::fromUtf8(c.text)), c.expected);
  }
}

// More than two decimals are rounded on the digits, half away from zero; two or fewer, and
// what is no plain decimal, are left alone.
TEST_F(NumberTest, AmountsRoundToCentsOnTheirDigits) {
  // The carry may run through the whole number: "99.999" becomes "100.00". A result of zero loses
  // its minus, so "-0.004" gives "0.00", and a missing whole part is filled in, so ".125" gives
  // "0.13".
  const struct {
    const char* in;
    const char* out;  // nullptr: not rounded
  } cases[] = {
      {"19091.975", "19091.98"},  // the double 19091.975 would round down
      {"1.005", "1.01"},         {"2.675", "2.68"},     {"0.994", "0.99"},  {"0.995", "1.00"},
      {"99.999", "100.00"},      {"-1.005", "-1.01"},   {"-0.004", "0.00"}, {".125", "0.13"},
      {"+3.14159", "3.14"},      {"19091.97", nullptr}, {"5", nullptr},     {"5.1", nullptr},
      {"1e-3", nullptr},         {"1.2.345", nullptr},  {"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    // False means that the output was not touched: "5.1" is not padded to "5.10", and the caller
    // goes on with its own text.
    QString rounded = QStringLiteral("untouched");
    EXPECT_EQ(RoundedToCents(QString::fromUtf8(c.in), &rounded), c.out != nullptr);
    EXPECT_EQ(rounded, c.out ? QString::fromUtf8(c.out) : QStringLiteral("untouched"));
  }
}

// These conversions check nothing. Towards SQL, points are dropped and commas become points, so
// "1.234,56" gives "1234.56" but "1234.56" gives "123456", a hundred times as much. Text must
// therefore pass a check or a reader before it gets here.
TEST_F(NumberTest, NumberConversionsReplaceSeparatorsOnly) {
  struct {
    const char* in;
    const char* toSql;    // LocalNumericToSql and LocalIntegerToSql
    const char* toLocal;  // SqlNumericToLocal
  } cases[] = {
      {"1.234,56", "1234.56", "1,234,56"},
      {"1234", "1234", "1234"},
      {"1234.56", "123456", "1234,56"},
      {"1.234.567,891", "1234567.891", "1,234,567,891"},
      {"-0,5", "-0.5", "-0,5"},
      {"", "", ""},
      {"abc", "abc", "abc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    const QString in = QString::fromUtf8(c.in);
    EXPECT_EQ(LocalNumericToSql(in), QString::fromUtf8(c.toSql));
    EXPECT_EQ(LocalIntegerToSql(in), QString::fromUtf8(c.toSql));
    EXPECT_EQ(SqlNumericToLocal(in), QString::fromUtf8(c.toLocal));
    // Whole numbers look the same in both notations, so the text comes back as it is, even "abc".
    EXPECT_EQ(SqlIntegerToLocal(in), in);
  }
}

TEST_F(NumberTest, SqlNumbersSurviveTheRoundTripThroughLocal) {
  // The local form gets no grouping, which is why it passes the strict check and converts back:
  // "1234.56" to "1234,56" to "1234.56".
  for (const char* sql : {"0", "1234.56", "-0.01", "99999999999.99", ".5", "1e5"}) {
    SCOPED_TRACE(sql);
    const QString local = SqlNumericToLocal(QString::fromUtf8(sql));
    EXPECT_TRUE(IsLocalNumeric(local)) << local.toStdString();
    // Compares texts, not values: ".5" has to come back as ".5" and not as "0.5".
    EXPECT_EQ(LocalNumericToSql(local), QString::fromUtf8(sql));
  }
}

// A local number the checks let through reaches the database as the same SQL number (the
// database write trims blanks and control characters from every cell first).
TEST_F(NumberTest, AcceptedLocalNumbersBecomeTheSameSqlNumbers) {
  for (const char* local : {"12,5", " 12,5 ", "-12,5", "+3", "12,", ",5", "1,5e3", "0", "-0,01"}) {
    SCOPED_TRACE(local);
    // Different starting values, so the two cannot be equal merely because neither was set.
    double fromLocal = 0, fromSql = 1;
    ASSERT_TRUE(TryTextToFloat(QString::fromUtf8(local), UtilsInfo().LocalFormat, fromLocal));
    // The conversion keeps outer blanks, which the SQL check refuses: " 12,5 " becomes " 12.5 "
    // and only after trimming "12.5".
    const QString sql = TrimControl(LocalNumericToSql(QString::fromUtf8(local)));
    EXPECT_TRUE(IsSqlNumeric(sql)) << sql.toStdString();
    ASSERT_TRUE(TryTextToFloat(sql, UtilsInfo().SqlFormat, fromSql));
    // Exact equality is right here: both texts hold the same decimal and so must give the same
    // double.
    EXPECT_EQ(fromLocal, fromSql);
  }
}

TEST_F(NumberTest, IntegersAreSigned32BitWithLeadingBlanksOnly) {
  // The rows at 2147483647 and -2147483648 stand next to the first values out of range, which are
  // refused and not wrapped or clamped. "007" is decimal 7. "1.000" is refused here, while
  // ReadInteger takes it as 1000.
  struct {
    const char* text;
    bool ok;
    int value;
  } cases[] = {
      {"0", true, 0},
      {"2147483647", true, std::numeric_limits<int>::max()},
      {"2147483648", false, 0},
      {"-2147483648", true, std::numeric_limits<int>::min()},
      {"-2147483649", false, 0},
      {"99999999999999999999999", false, 0},
      {" \t -42", true, -42},
      {"+7", true, 7},
      {"007", true, 7},
      {"12 ", false, 0},
      {"12abc", false, 0},
      {"1.5", false, 0},
      {"1,5", false, 0},
      {"1.000", false, 0},
      {"0x10", false, 0},
      {"\n12", false, 0},
      {"- 5", false, 0},
      {"-", false, 0},
      {"", false, 0},
      {" ", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const QString s = QString::fromUtf8(c.text);
    // No row expects 12345, so a failed parse that writes to the output is noticed.
    int v = 12345;
    EXPECT_EQ(TryTextToInt(s, v), c.ok);
    EXPECT_EQ(v, c.ok ? c.value : 12345) << "a failed parse must leave the output alone";
    // Both checks must agree with the parser, so that a text they accept can be parsed as well.
    EXPECT_EQ(IsLocalInteger(s), c.ok);
    EXPECT_EQ(IsSqlInteger(s), c.ok);
  }
}

TEST_F(NumberTest, TryTextToFloatReadsTheGivenNotation) {
  const TFW_UtilsInfo& u = UtilsInfo();
  double v = 0;
  ASSERT_TRUE(TryTextToFloat(QStringLiteral("-1234,5"), u.LocalFormat, v));
  EXPECT_DOUBLE_EQ(v, -1234.5);
  ASSERT_TRUE(TryTextToFloat(QStringLiteral("0.25"), u.SqlFormat, v));
  EXPECT_DOUBLE_EQ(v, 0.25);
  // A value that neither text stands for, to show that a refused text leaves the output as it was.
  v = 7;
  EXPECT_FALSE(TryTextToFloat(QStringLiteral("0.25"), u.LocalFormat, v));
  EXPECT_EQ(v, 7);
  // The overload without a format reads in the current one, so from here "3.5" is a number and
  // "3,5" is not.
  ApplyFormat(u.SqlFormat);
  ASSERT_TRUE(TryTextToFloat(QStringLiteral("3.5"), v));
  EXPECT_DOUBLE_EQ(v, 3.5);
  EXPECT_FALSE(TryTextToFloat(QStringLiteral("3,5"), v));
}

// FormatFloat rounds the decimal a double stands for, halves away from zero.
TEST_F(NumberTest, FormatFloatTable) {
  const TFW_FormatInfo& local = UtilsInfo().LocalFormat;
  const TFW_FormatInfo& sql = UtilsInfo().SqlFormat;
  // In a pattern the comma always means grouping and the point the decimal sign; the set supplies
  // the characters printed, so one pattern gives "1.234.567,89" or "1 234 567.89". A 0 is a digit
  // always shown and a # one shown if needed: "0.0#" prints 1 as "1.0" and 1.25 as "1.25". The
  // double nearest 2.675 lies just below it, so "2.68" requires rounding the decimal digits, not
  // the binary value. A result of zero has no minus.
  struct {
    const char* pattern;
    double value;
    const TFW_FormatInfo* f;
    const char* expected;
  } cases[] = {
      {"#,##0.00", 1234567.891, &local, "1.234.567,89"},
      {"#,##0.00", 1234567.891, &sql, "1 234 567.89"},
      {"0.00", 1234567.891, &local, "1234567,89"},
      {"0.00", -12, &sql, "-12.00"},
      {"0.00", 0, &sql, "0.00"},
      {"0.00", -0.0, &sql, "0.00"},
      {"0.00", -0.004, &sql, "0.00"},
      {"0.00", 0.004, &sql, "0.00"},
      {"0.00", 2.675, &sql, "2.68"},
      {"0.00", 1.005, &sql, "1.01"},
      {"0.00", 0.125, &sql, "0.13"},
      {"0.00", 0.045, &sql, "0.05"},
      {"0.00", -0.005, &sql, "-0.01"},
      {"0.00", -2.675, &sql, "-2.68"},
      {"0.00", 9.995, &sql, "10.00"},
      {"#,##0.00", 999999.995, &local, "1.000.000,00"},
      {"#,##0.00", -1234.5, &local, "-1.234,50"},
      {"#,##0.00", 0.5, &local, "0,50"},
      {"#,##0", 999, &local, "999"},
      {"#,##0", 1000, &local, "1.000"},
      {"0", 2.5, &sql, "3"},
      {"0", -2.5, &sql, "-3"},
      {"0", 0.49, &sql, "0"},
      {"0.", 7, &sql, "7"},
      {"0.000", 1.0005, &sql, "1.001"},
      {"0.0#", 1.5, &sql, "1.5"},
      {"0.0#", 1.25, &sql, "1.25"},
      {"0.0#", 1, &sql, "1.0"},
      {"000", 7, &sql, "007"},
      {"0.00", 1e15, &sql, "1000000000000000.00"},
      {"0.00", 1e-20, &sql, "0.00"},
      {"0.00", std::nan(""), &sql, "NAN"},
      {"0.00", -std::numeric_limits<double>::infinity(), &sql, "-INF"},
      {"", 1.5, &local, "1,5"},
  };
  for (const auto& c : cases) {
    // The pattern is part of the trace because std::to_string shows six decimals, which makes
    // 1e-20 look like 0.
    SCOPED_TRACE(std::string(c.pattern) + " " + std::to_string(c.value));
    EXPECT_EQ(FormatFloat(QString::fromUtf8(c.pattern), c.value, *c.f),
              QString::fromUtf8(c.expected));
  }
}

TEST_F(NumberTest, FormatFloatWithoutFormatUsesTheCurrentOne) {
  EXPECT_EQ(FormatFloat(QStringLiteral("#,##0.00"), 1234.5), QStringLiteral("1.234,50"));
  ApplyFormat(UtilsInfo().SqlFormat);
  EXPECT_EQ(FormatFloat(QStringLiteral("0.00"), 1234.5), QStringLiteral("1234.50"));
}

// The single save slot and the current format.
class CurrentFormatTest : public TFormatTest {
 protected:
  // The three sets differ from one another in pattern, date separator and grouping sign, so a
  // comparison tells which one is in force.
  const TFW_FormatInfo A{QStringLiteral("d/M/yyyy"), '/', ',', ' '};
  const TFW_FormatInfo B{QStringLiteral("yyyy.MM.dd"), '.', '.', ','};
  const TFW_FormatInfo C{QStringLiteral("M-d-yyyy"), '-', '.', '\''};
};

TEST_F(CurrentFormatTest, StartUpSetsBothSetsAndMakesLocalCurrent) {
  const TFW_UtilsInfo& u = UtilsInfo();
  EXPECT_EQ(u.LocalFormat, (TFW_FormatInfo{QStringLiteral("d.M.yyyy"), '.', ',', '.'}));
  EXPECT_EQ(u.SqlFormat, (TFW_FormatInfo{QStringLiteral("yyyy-mm-dd"), '-', '.', ' '}));
  // A default-made set in the slot stands for nothing saved; restoring in that state changes
  // nothing, as a later test shows.
  EXPECT_EQ(u.SavedFormat, TFW_FormatInfo{});
  EXPECT_EQ(CurrentFormat(), u.LocalFormat);
}

TEST_F(CurrentFormatTest, SaveIsOneSlotNotAStack) {
  ApplyFormat(A);
  EXPECT_EQ(CurrentFormat(), A);
  SaveFormat();
  ApplyFormat(B);
  SaveFormat();  // overwrites A
  ApplyFormat(C);
  RestoreFormat();
  EXPECT_EQ(CurrentFormat(), B);
  ApplyFormat(C);
  // Restoring does not empty the slot, so it can be repeated. Code that saves while a caller's
  // format is still in the slot loses that format for good.
  RestoreFormat();  // the slot still holds B; A is gone
  EXPECT_EQ(CurrentFormat(), B);
  EXPECT_EQ(UtilsInfo().SavedFormat, B);
}

TEST_F(CurrentFormatTest, RestoreWithNothingSavedKeepsTheCurrentFormat) {
  ApplyFormat(A);
  RestoreFormat();
  EXPECT_EQ(CurrentFormat(), A);
  // Printing shows that A is really in use and not merely reported: blanks group and a comma is
  // the decimal sign.
  EXPECT_EQ(FormatFloat(QStringLiteral("#,##0.00"), 1234.5), QStringLiteral("1 234,50"));
}

// A is saved and B is current, so a call that touches either is noticed. Each function runs on a
// good text and on "x", because a failed parse may leave by another path than a successful one.
TEST_F(CurrentFormatTest, ChecksAndDateConversionsLeaveCurrentAndSavedFormatAlone) {
  ApplyFormat(A);
  SaveFormat();
  ApplyFormat(B);
  struct {
    const char* name;
    std::function<void()> call;
  } calls[] = {
      {"IsLocalNumeric",
       [] {
         IsLocalNumeric(QStringLiteral("1,5"));
         IsLocalNumeric("x");
       }},
      {"IsSqlNumeric",
       [] {
         IsSqlNumeric(QStringLiteral("1.5"));
         IsSqlNumeric("x");
       }},
      {"IsLocalInteger",
       [] {
         IsLocalInteger(QStringLiteral("1"));
         IsLocalInteger("x");
       }},
      {"IsSqlInteger",
       [] {
         IsSqlInteger(QStringLiteral("1"));
         IsSqlInteger("x");
       }},
      {"IsLocalDate",
       [] {
         IsLocalDate(QStringLiteral("1.2.2024"));
         IsLocalDate("x");
       }},
      {"IsSqlDate",
       [] {
         IsSqlDate(QStringLiteral("2024-02-01"));
         IsSqlDate("x");
       }},
      {"SqlDateToLocal",
       [] {
         SqlDateToLocal("2024-02-01");
         SqlDateToLocal("x");
       }},
      {"LocalDateToSql",
       [] {
         LocalDateToSql("1.2.2024");
         LocalDateToSql("x");
       }},
  };
  for (const auto& c : calls) {
    SCOPED_TRACE(c.name);
    c.call();
    EXPECT_EQ(CurrentFormat(), B);
    EXPECT_EQ(UtilsInfo().SavedFormat, A);
  }
  // The slot must still work after all the calls, not just compare equal.
  RestoreFormat();
  EXPECT_EQ(CurrentFormat(), A);
}

TEST_F(CurrentFormatTest, ChecksUseTheirOwnSetWhateverIsCurrent) {
  // The braces copy the sets, so applying one in the loop cannot change those still to come.
  for (const TFW_FormatInfo& current : {A, B, C, UtilsInfo().SqlFormat, UtilsInfo().LocalFormat}) {
    SCOPED_TRACE(current.ShortDateFormat.toStdString());
    ApplyFormat(current);
    // These functions take their notation from the local or the SQL set, not from the current
    // format, so callers need not switch formats before a check or a date conversion.
    EXPECT_TRUE(IsLocalNumeric(QStringLiteral("1234,56")));
    EXPECT_FALSE(IsLocalNumeric(QStringLiteral("1234.56")));
    EXPECT_TRUE(IsSqlNumeric(QStringLiteral("1234.56")));
    EXPECT_FALSE(IsSqlNumeric(QStringLiteral("1234,56")));
    EXPECT_TRUE(IsLocalDate(QStringLiteral("31.3.2024")));
    EXPECT_TRUE(IsSqlDate(QStringLiteral("2024-03-31")));
    EXPECT_EQ(LocalDateToSql(QStringLiteral("31.3.2024")), QStringLiteral("2024-03-31"));
    EXPECT_EQ(SqlDateToLocal(QStringLiteral("2024-03-31")), QStringLiteral("31.3.2024"));
  }
}

TEST_F(CurrentFormatTest, GuardPutsTheFormatBackAndLeavesTheSlot) {
  ApplyFormat(A);
  SaveFormat();
  ApplyFormat(B);
  {
    // The guard notes the current format, B, when it is made and puts it back when the block ends.
    // It does not use the save slot, where A stays, so it can be used between a caller's
    // SaveFormat and RestoreFormat. The inner block makes it end before the checks.
    TFormatGuard g;
    ApplyFormat(C);
  }
  EXPECT_EQ(CurrentFormat(), B);
  EXPECT_EQ(UtilsInfo().SavedFormat, A);
}

// How a typed value is read: as meant, or refused by name. Never 100 times off, 0 or empty
// without a word.
struct TReadCase {
  const char* reader;  // "local", "sql", "int", "date"
  const char* text;
  // Exact means that the text fits the notation asked for, Reread that it made sense just with the
  // other decimal sign, Refused that no value was taken, and Empty that there was nothing but
  // blanks.
  TValueRead expected;
  const char* sql;  // what it is read as ("" when refused or empty)
};

void PrintTo(const TReadCase& c, std::ostream* os) { *os << c.reader << " \"" << c.text << '"'; }

// TFormatTest is already a test fixture, so just the parameter interface is added; TestWithParam
// would bring in a second Test base.
class ValueReadTest : public TFormatTest, public ::testing::WithParamInterface<TReadCase> {};

TEST_P(ValueReadTest, ReadsAsMeantOrRefuses) {
  const TReadCase& c = GetParam();
  const QString reader = QString::fromLatin1(c.reader);
  // Any name other than the first three picks the date reader, so a misspelt reader in a row would
  // run as a date.
  TValueRead (*read)(const QString&, QString*) = reader == QLatin1String("local") ? ReadLocalNumber
                                                 : reader == QLatin1String("sql") ? ReadSqlNumber
                                                 : reader == QLatin1String("int") ? ReadInteger
                                                                                  : ReadLocalDate;
  // Unlike TryTextToInt, the readers overwrite the output on failure: "stale" must become empty
  // when the text is refused or blank.
  QString sql = QStringLiteral("stale");
  EXPECT_EQ(read(QString::fromUtf8(c.text), &sql), c.expected);
  EXPECT_EQ(sql.toStdString(), std::string(c.sql));
}

constexpr TValueRead kEmpty = TValueRead::Empty;
constexpr TValueRead kExact = TValueRead::Exact;
constexpr TValueRead kReread = TValueRead::Reread;
constexpr TValueRead kRefused = TValueRead::Refused;

// What follows a point decides its meaning. In "3840.50" two digits follow, which is no group, so
// it is read again as a decimal sign. "1.234" could be 1234 or a fraction and is refused, while
// the two points of "1.234.567" can only group. The SQL reader turns to the local notation when
// its own does not fit: "1.234,56" gives "1234.56", but "1,234,56" fits neither. For whole numbers
// "1.000" is 1000, and "1.5" has no full group and is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, ValueReadTest,
    ::testing::Values(
        // Workbook amounts: local notation as it stands.
        TReadCase{"local", "1234,56", kExact, "1234.56"},
        TReadCase{"local", "1.234,56", kExact, "1234.56"},
        TReadCase{"local", "-1.234,5", kExact, "-1234.5"},
        TReadCase{"local", "1.234.567", kExact, "1234567"},
        TReadCase{"local", "12.345.678,90", kExact, "12345678.90"},
        TReadCase{"local", "3840", kExact, "3840"}, TReadCase{"local", " 12,5 ", kExact, "12.5"},
        TReadCase{"local", "", kEmpty, ""}, TReadCase{"local", "   ", kEmpty, ""},
        // A decimal point where no grouping can be meant: read as the decimal sign.
        TReadCase{"local", "3840.50", kReread, "3840.50"},
        TReadCase{"local", "3840.5", kReread, "3840.5"},
        TReadCase{"local", "-0.25", kReread, "-0.25"}, TReadCase{"local", ".5", kReread, "0.5"},
        // Either reading could be meant, or none fits: refused, never guessed.
        TReadCase{"local", "1.234", kRefused, ""}, TReadCase{"local", "1,234.56", kRefused, ""},
        TReadCase{"local", "1.23.4", kRefused, ""}, TReadCase{"local", "12.34,5", kRefused, ""},
        TReadCase{"local", "1.234,", kRefused, ""}, TReadCase{"local", "3840.", kRefused, ""},
        TReadCase{"local", "tisuću", kRefused, ""}, TReadCase{"local", "12,5 kn", kRefused, ""},
        // Blanks group thousands (a space, a no-break or a thin space), in groups of three.
        TReadCase{"local", "1 234,56", kExact, "1234.56"},
        TReadCase{"local", "2\u00a0210", kExact, "2210"},
        TReadCase{"local", "-1\u202f234\u202f567,5", kExact, "-1234567.5"},
        TReadCase{"local", "12 34,5", kRefused, ""}, TReadCase{"local", "1 234.56", kRefused, ""},
        TReadCase{"local", "1234 567", kRefused, ""}, TReadCase{"local", "1  234", kRefused, ""},
        // XML amounts: a decimal point; a lone decimal comma is read as one.
        TReadCase{"sql", "3840.50", kExact, "3840.50"},
        TReadCase{"sql", "3840,50", kReread, "3840.50"}, TReadCase{"sql", "-0,5", kReread, "-0.5"},
        TReadCase{"sql", "1.234,56", kReread, "1234.56"},
        TReadCase{"sql", "1,234,56", kRefused, ""}, TReadCase{"sql", "tisuću", kRefused, ""},
        TReadCase{"sql", "", kEmpty, ""},
        // Whole numbers: a point can only group.
        TReadCase{"int", "136", kExact, "136"}, TReadCase{"int", "1.000", kExact, "1000"},
        TReadCase{"int", "-2", kExact, "-2"}, TReadCase{"int", "1.5", kRefused, ""},
        TReadCase{"int", "1,5", kRefused, ""}, TReadCase{"int", "deset", kRefused, ""},
        TReadCase{"int", "", kEmpty, ""},
        // Dates: the local short format, or yyyy-mm-dd; a day that does not exist is none.
        TReadCase{"date", "6.11.2023", kExact, "2023-11-06"},
        TReadCase{"date", "06.11.2023.", kExact, "2023-11-06"},
        TReadCase{"date", "2023-11-06", kExact, "2023-11-06"},
        TReadCase{"date", "29.2.2024", kExact, "2024-02-29"},
        TReadCase{"date", "31.2.2024", kRefused, ""}, TReadCase{"date", "2023-02-30", kRefused, ""},
        TReadCase{"date", "2023-11-6x", kRefused, ""},
        TReadCase{"date", "11/06/2023", kRefused, ""}, TReadCase{"date", "", kEmpty, ""}));

}  // namespace
