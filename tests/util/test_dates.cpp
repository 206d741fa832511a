// Date texts: the local short date format (from the settings) and the SQL form.
#include "util_test.h"

namespace {

class DateTest : public TFormatTest {};

// Default local pattern d.M.yyyy; expected "" means not a local date.
TEST_F(DateTest, LocalDatesWithTheDefaultPattern) {
  struct {
    const char* text;
    const char* sql;
  } cases[] = {
      {"31.3.2024", "2024-03-31"},
      {"31.3.2024.", "2024-03-31"},  // as Croatians write it
      {"31.03.2024", "2024-03-31"},
      {"1.1.0999", "0999-01-01"},
      {" 31.3.2024 ", "2024-03-31"},
      {"31. 3. 2024.", "2024-03-31"},
      {"29.2.2024", "2024-02-29"},
      {"1.1.24", "2024-01-01"},
      {"1.1.99", "2099-01-01"},
      {"1.1.202", ""},
      {"31.2.2024", ""},
      {"29.2.2023", ""},
      {"31.4.2024", ""},
      {"0.1.2024", ""},
      {"1.0.2024", ""},
      {"1.13.2024", ""},
      {"1.1.0", ""},
      {"031.3.2024", ""},
      {"1.1.12345", ""},
      {"31.3", ""},
      {"31.3.2024..", ""},
      {".31.3.2024", ""},
      {"31..2024", ""},
      {"31/3/2024", ""},
      // Read too: other programs and text cells hold dates so.
      {"2024-03-31", "2024-03-31"},
      {"2024-02-30", ""},
      {"24-03-31", ""},
      {"31.3.2024x", ""},
      {"31.3.2024 10:00", ""},
      {"a.b.c", ""},
      {"-1.3.2024", ""},
      {"+1.3.2024", ""},
      {"\u0663\u0661.3.2024", ""},
      {"", ""},
      {".", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const QString text = QString::fromUtf8(c.text);
    const bool valid = *c.sql != 0;
    EXPECT_EQ(IsLocalDate(text), valid);
    EXPECT_EQ(LocalDateToSql(text),
              valid ? QString::fromUtf8(c.sql) : QStringLiteral("0000-00-00"));
  }
}

// SQL dates go to the database and the XML file as they stand, so they are read strictly.
TEST_F(DateTest, SqlDates) {
  struct {
    const char* text;
    const char* local;  // SqlDateToLocal; "" means not an SQL date (the text comes back)
  } cases[] = {
      {"2024-03-31", "31.3.2024"},
      {"2024-3-1", "1.3.2024"},
      {"0999-12-31", "31.12.0999"},
      {" 2024-03-31 ", "31.3.2024"},
      {"2024-02-29", "29.2.2024"},
      {"2024-02-30", ""},
      {"2023-02-29", ""},
      {"2024-13-01", ""},
      {"2024-00-10", ""},
      {"0000-01-01", ""},
      {"2024-03-31-", ""},
      {"24-03-31", ""},
      {"024-03-31", ""},
      {"2024-003-31", ""},
      {"2024- 03-31", ""},
      {"31.3.2024", ""},
      {"2024/03/31", ""},
      {"2024-03-31T00:00:00", ""},
      {"20240331", ""},
      {"abc", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const QString text = QString::fromUtf8(c.text);
    const bool valid = *c.local != 0;
    EXPECT_EQ(IsSqlDate(text), valid);
    EXPECT_EQ(SqlDateToLocal(text), valid ? QString::fromUtf8(c.local) : text);
  }
}

TEST_F(DateTest, TryTextToDateGivesTheDateAndLeavesItOnFailure) {
  QDate d;
  ASSERT_TRUE(TryTextToDate(QStringLiteral("5.1.2025."), UtilsInfo().LocalFormat, d));
  EXPECT_EQ(d, QDate(2025, 1, 5));
  ASSERT_TRUE(TryTextToDate(QStringLiteral("2025-01-05"), UtilsInfo().SqlFormat, d));
  EXPECT_EQ(d, QDate(2025, 1, 5));
  d = QDate(2000, 1, 1);
  EXPECT_FALSE(TryTextToDate(QStringLiteral("31.2.2024"), UtilsInfo().LocalFormat, d));
  EXPECT_EQ(d, QDate(2000, 1, 1));
  EXPECT_FALSE(TryTextToDate(QStringLiteral("1.1.2024"), TFW_FormatInfo{}, d));
  // Any set with the SQL date pattern reads dates strictly, whatever its number separators.
  const TFW_FormatInfo isoLocal{QStringLiteral("yyyy-mm-dd"), '-', ',', '.'};
  EXPECT_TRUE(TryTextToDate(QStringLiteral("2024-03-31"), isoLocal, d));
  EXPECT_FALSE(TryTextToDate(QStringLiteral("2024-03-31-"), isoLocal, d));
  EXPECT_FALSE(TryTextToDate(QStringLiteral("24-03-31"), isoLocal, d));
  ApplyFormat(UtilsInfo().SqlFormat);  // the current-format overload
  EXPECT_TRUE(TryTextToDate(QStringLiteral("2024-01-01"), d));
  EXPECT_FALSE(TryTextToDate(QStringLiteral("1.1.2024"), d));
}

// What the user typed and the checks let through reaches the database as a valid SQL date.
TEST_F(DateTest, AcceptedLocalDatesBecomeValidSqlDates) {
  for (const char* local : {"31.3.2024", "31.3.2024.", " 1. 2. 24 ", "29.2.2024", "1.1.0999"}) {
    SCOPED_TRACE(local);
    ASSERT_TRUE(IsLocalDate(QString::fromUtf8(local)));
    const QString sql = LocalDateToSql(QString::fromUtf8(local));
    EXPECT_TRUE(IsSqlDate(sql)) << sql.toStdString();
    QDate fromLocal, fromSql;
    ASSERT_TRUE(TryTextToDate(QString::fromUtf8(local), UtilsInfo().LocalFormat, fromLocal));
    ASSERT_TRUE(TryTextToDate(sql, UtilsInfo().SqlFormat, fromSql));
    EXPECT_EQ(fromLocal, fromSql);
  }
}

TEST_F(DateTest, DateToTextFollowsThePattern) {
  const QDate d(2024, 3, 5);
  struct {
    const char* pattern;
    char sep;
    const char* expected;
  } cases[] = {
      {"d.M.yyyy", '.', "5.3.2024"},     {"dd.MM.yyyy", '.', "05.03.2024"},
      {"yyyy-mm-dd", '-', "2024-03-05"}, {"d/M/yy", '-', "5-3-24"},
      {"d.M.yyyy.", '.', "5.3.2024."},   {"M/d/yyyy", '/', "3/5/2024"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(DateToText(d, TFW_FormatInfo{QString::fromUtf8(c.pattern), QChar(c.sep), ',', '.'}),
              QString::fromUtf8(c.expected));
  }
  EXPECT_EQ(DateToText(QDate()), QString());
  EXPECT_EQ(DateToText(d), QStringLiteral("5.3.2024"));  // current: local
}

// The regional pattern comes from the settings; each must read back what it prints.
struct TPatternCase {
  const char* pattern;
  bool usable;
  const char* usedPattern;  // after the fallback for unusable patterns
  char separator;
  const char* localOf20240305;
  const char* extraLocal;  // another accepted way of writing 2024-03-05
};

void PrintTo(const TPatternCase& c, std::ostream* os) { *os << '"' << c.pattern << '"'; }

class DatePatternTest : public ::testing::TestWithParam<TPatternCase> {
 protected:
  void TearDown() override { InitUtils(); }
};

TEST_P(DatePatternTest, PrintsAndReadsBack) {
  const TPatternCase& c = GetParam();
  EXPECT_EQ(IsUsableShortDateFormat(QString::fromUtf8(c.pattern)), c.usable);
  InitUtils(QString::fromUtf8(c.pattern));
  EXPECT_EQ(UtilsInfo().LocalFormat.ShortDateFormat, QString::fromUtf8(c.usedPattern));
  EXPECT_EQ(UtilsInfo().LocalFormat.DateSeparator, QChar(c.separator));
  EXPECT_EQ(CurrentFormat(), UtilsInfo().LocalFormat);

  EXPECT_EQ(SqlDateToLocal(QStringLiteral("2024-03-05")), QString::fromUtf8(c.localOf20240305));
  EXPECT_EQ(LocalDateToSql(QString::fromUtf8(c.extraLocal)), QStringLiteral("2024-03-05"));
  for (const char* iso : {"2024-03-05", "2024-12-31", "2000-01-01", "2099-02-28", "1999-11-30",
                          "1999-05-01", "1999-12-31", "2100-01-01", "1900-02-28"}) {
    SCOPED_TRACE(iso);
    const QString local = SqlDateToLocal(QString::fromUtf8(iso));
    EXPECT_TRUE(IsLocalDate(local)) << local.toStdString();
    EXPECT_EQ(LocalDateToSql(local), QString::fromUtf8(iso));
  }
  // The SQL form never changes with the regional pattern.
  EXPECT_EQ(UtilsInfo().SqlFormat, (TFW_FormatInfo{QStringLiteral("yyyy-mm-dd"), '-', '.', ' '}));
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, DatePatternTest,
    ::testing::Values(
        TPatternCase{"d.M.yyyy", true, "d.M.yyyy", '.', "5.3.2024", "05.03.2024."},
        TPatternCase{"d.M.yyyy.", true, "d.M.yyyy.", '.', "5.3.2024.", "5.3.2024"},
        TPatternCase{"d. M. yyyy.", true, "d. M. yyyy.", '.', "5. 3. 2024.", "5.3.2024"},
        TPatternCase{"dd/MM/yyyy", true, "dd/MM/yyyy", '/', "05/03/2024", "5/3/2024"},
        TPatternCase{"M/d/yyyy", true, "M/d/yyyy", '/', "3/5/2024", "03/05/2024"},
        TPatternCase{"yyyy-MM-dd", true, "yyyy-MM-dd", '-', "2024-03-05", "2024-3-5-"},
        TPatternCase{"  dd.MM.yyyy  ", true, "dd.MM.yyyy", '.', "05.03.2024", "5.3.2024"},
        // Unusable settings fall back to the default instead of printing unreadable dates.
        TPatternCase{"yyyyMMdd", false, "d.M.yyyy", '.', "5.3.2024", "5.3.2024"},
        TPatternCase{"", false, "d.M.yyyy", '.', "5.3.2024", "5.3.2024"},
        TPatternCase{"hh:nn", false, "d.M.yyyy", '.', "5.3.2024", "5.3.2024"},
        TPatternCase{"dd.MM", false, "d.M.yyyy", '.', "5.3.2024", "5.3.2024"},
        TPatternCase{"dd.MM.yyyy HH:mm", false, "d.M.yyyy", '.', "5.3.2024", "5.3.2024"},
        // A two-digit year prints 1999 and 2099 alike, and 2100 as 2000.
        TPatternCase{"dd.MM.yy", false, "d.M.yyyy", '.', "5.3.2024", "5.3.2024"},
        TPatternCase{"d/M/yy", false, "d.M.yyyy", '.', "5.3.2024", "5.3.2024"},
        TPatternCase{"yy-MM-dd", false, "d.M.yyyy", '.', "5.3.2024", "5.3.2024"},
        TPatternCase{"d.M.y", false, "d.M.yyyy", '.', "5.3.2024", "5.3.2024"}));

}  // namespace
