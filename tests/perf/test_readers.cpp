// The number and date readers were rewritten for speed (no pattern match, no copies). They
// must answer exactly as the general readers they replace: these are kept here as the
// reference and both are asked the same texts, a table of edge cases and many random ones.
#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "util/fw_utils.h"

namespace {

// Strips the blank character and nothing else. QString::trimmed would also take tabs and newlines,
// and then "12\t" would pass as a number. A text of blanks alone becomes empty.
QString TrimBlanksRef(const QString& s) {
  qsizetype b = 0, e = s.size();
  while (b < e && s[b] == QChar(' ')) ++b;
  while (e > b && s[e - 1] == QChar(' ')) --e;
  return s.mid(b, e - b);
}

// Turns the text into the plain form with a point, checks it against a pattern and leaves the
// conversion to Qt. On refusal `out` keeps its old value. A thousand separator is refused, not
// skipped: with comma as decimal and point as thousand separator, "1.234,56" is no number.
bool ParseNumberRef(const QString& text, const TFW_FormatInfo& f, double& out) {
  const QChar d = f.DecimalSeparator;
  const QChar t = f.ThousandSeparator;
  if (t != d && text.contains(t)) return false;
  // Without this check "1.5" would pass under a decimal comma, since the text is matched in its
  // point form later. Both separator checks see the untrimmed text, so where the thousand
  // separator is a blank, even " 12 " is refused.
  if (d != QChar('.') && text.contains(QChar('.'))) return false;
  QString s = TrimBlanksRef(text);
  const qsizetype dp = s.indexOf(d);
  // Replaces the first decimal separator alone: "1,2,3" becomes "1.2,3" and fails the pattern.
  if (dp >= 0) s[dp] = QChar('.');
  // Ends in \z because $ would also match before a final newline and let "12\n" through. [0-9]
  // keeps the digits of other scripts out.
  static const QRegularExpression re(
      QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?\\z"));
  if (!re.match(s).hasMatch()) return false;
  bool ok = false;
  const double v = s.toDouble(&ok);
  // The pattern accepts "1e309", but it overflows a double and is refused here.
  if (!ok || !std::isfinite(v)) return false;
  out = v;
  return true;
}

// Fills order[i] with the part that stands in group i, where 0 is day, 1 month and 2 year.
// "M/d/yy" has m at 0, d at 2 and y at 4, so the order is 1, 0, 2.
bool DateOrderRef(const QString& pattern, int order[3]) {
  const QString p = pattern.toLower();
  struct Pos {
    qsizetype at;
    int part;
  } pos[3] = {{p.indexOf('d'), 0}, {p.indexOf('m'), 1}, {p.indexOf('y'), 2}};
  for (const Pos& x : pos)
    if (x.at < 0) return false;
  std::sort(std::begin(pos), std::end(pos), [](const Pos& a, const Pos& b) { return a.at < b.at; });
  for (int i = 0; i < 3; ++i) order[i] = pos[i].part;
  return true;
}

bool TryTextToDateRef(const QString& text, const TFW_FormatInfo& f, QDate& out) {
  int order[3];
  if (!DateOrderRef(f.ShortDateFormat, order) || f.DateSeparator.isNull()) return false;
  const TFW_FormatInfo& sql = UtilsInfo().SqlFormat;
  // A format equal to the SQL one is read strictly: no blanks inside the groups, no trailing
  // separator and a year of four digits.
  const bool strict =
      f.ShortDateFormat == sql.ShortDateFormat && f.DateSeparator == sql.DateSeparator;
  QStringList groups = TrimBlanksRef(text).split(f.DateSeparator);
  // "31.3.2024." splits into four groups with an empty last one, which is dropped so that three
  // remain.
  if (!strict && groups.size() == 4 && TrimBlanksRef(groups.last()).isEmpty()) groups.removeLast();
  if (groups.size() != 3) return false;
  int parts[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    const QString g = strict ? groups[i] : TrimBlanksRef(groups[i]);
    const bool year = order[i] == 2;
    if (g.isEmpty() || g.size() > (year ? 4 : 2)) return false;
    if (year && g.size() != 4 && (strict || g.size() != 2)) return false;
    for (const QChar c : g)
      if (c < QChar('0') || c > QChar('9')) return false;
    parts[order[i]] = g.toInt();
    // A year of two digits is taken in this century: "24" becomes 2024.
    if (year && g.size() <= 2) parts[2] += 2000;
  }
  const QDate d(parts[2], parts[1], parts[0]);
  if (!d.isValid() || parts[2] < 1) return false;
  out = d;
  return true;
}

// The brackets make blanks at the ends visible in a failure message, and control characters are
// written as codes.
QString Show(const QString& s) {
  QString r;
  for (QChar c : s) r += c.unicode() < 32 ? QStringLiteral("\\x%1").arg(c.unicode(), 2, 16) : c;
  return QLatin1Char('[') + r + QLatin1Char(']');
}

// Both readers must agree on acceptance and, if they accept, on the bits of the result. memcmp
// tells -0 from 0 and sees a difference in the last place, which == or a printed value could hide.
void ExpectSameNumber(const QString& s, const TFW_FormatInfo& f) {
  double a = -12345.0, b = -12345.0;
  const bool ra = ParseNumberRef(s, f, a);
  const bool rb = TryTextToFloat(s, f, b);
  ASSERT_EQ(rb, ra) << Show(s).toStdString();
  if (ra) {
    ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << Show(s).toStdString() << " " << a << " " << b;
  }
}

void ExpectSameDate(const QString& s, const TFW_FormatInfo& f) {
  QDate a, b;
  const bool ra = TryTextToDateRef(s, f, a);
  const bool rb = TryTextToDate(s, f, b);
  ASSERT_EQ(rb, ra) << Show(s).toStdString() << " " << f.ShortDateFormat.toStdString();
  if (ra) {
    ASSERT_EQ(b, a) << Show(s).toStdString();
  }
}

std::vector<TFW_FormatInfo> Formats() {
  // Must run before the local and SQL formats are taken from UtilsInfo.
  InitUtils();
  return {UtilsInfo().LocalFormat,
          UtilsInfo().SqlFormat,
          {QStringLiteral("M/d/yy"), QChar('/'), QChar('.'), QChar(',')},
          {QStringLiteral("yyyy. MM. dd."), QChar('.'), QChar(','), QChar(' ')},
          {QStringLiteral("d M yyyy"), QChar(' '), QChar(','), QChar('.')}};
}

// Number and date texts share one table because each goes to both readers: a date must also be
// refused as a number in the same way. 9007199254740993 is 2^53 + 1, which no double holds
// exactly, so it tests the rounding.
const char* const kTexts[] = {
    "",
    " ",
    "0",
    "12",
    "-0",
    "+5",
    "5.",
    ".5",
    ".",
    "-.5",
    "+.",
    "1e3",
    "1E-3",
    "1e",
    "1e+",
    "e3",
    "1.2.3",
    "1,5",
    "1.234,56",
    "1 000",
    " 12 ",
    "12\n",
    "12\n\n",
    "\n12",
    "12\t",
    "12 \n",
    "1,5\n",
    "٣",
    "１２",
    "0.1",
    "0.3",
    "2.675",
    "1.005",
    "123456789012345678901234567890",
    "1234567890123456789012345678901",
    "0.000000000000000000000000000001",
    "1e308",
    "1e309",
    "1e-400",
    "-1e-320",
    "00012.500",
    "9007199254740993",
    "4.35",
    "-",
    "+",
    "--1",
    "1-",
    "2024-02-29",
    "2023-02-29",
    "2024-1-5",
    "24-01-05",
    "2024-01-05 ",
    " 2024-01-05",
    "2024-01-05-",
    "2024/01/05",
    "31.3.2024",
    "31.3.2024.",
    "31.3.2024. ",
    "31. 3. 2024",
    "31.3.24",
    "31.3.124",
    "1.1.0000",
    "29.2.2023",
    "0.1.2024",
    "1.13.2024",
    "3/31/24",
    "2024. 03. 31.",
    "31 3 2024",
    "31  3 2024",
    "1.2.3.4",
    "1..2024",
    "..",
    "9999-12-31",
    "0001-01-01",
    "0000-01-01",
};

TEST(Readers, EdgeCasesReadAsBefore) {
  for (const TFW_FormatInfo& f : Formats()) {
    for (const char* t : kTexts) {
      ExpectSameNumber(QString::fromUtf8(t), f);
      ExpectSameDate(QString::fromUtf8(t), f);
    }
  }
}

TEST(Readers, RandomTextsReadAsBefore) {
  // 0 and 1 and the signs of numbers and dates are repeated, so that more of the random texts come
  // near a valid form.
  const QString alphabet = QStringLiteral("0123456789000111+-.,eE \n\t/.-");
  // The fixed seed gives the same texts in each run, so a failure can be repeated.
  QRandomGenerator rng(20241214);
  const std::vector<TFW_FormatInfo> formats = Formats();
  for (int n = 0; n < 200000; ++n) {
    // Lengths run from 0 to 13, the empty text included.
    const int length = static_cast<int>(rng.bounded(14));
    QString s;
    for (int i = 0; i < length; ++i) s += alphabet[static_cast<int>(rng.bounded(alphabet.size()))];
    const TFW_FormatInfo& f = formats[n % formats.size()];
    ExpectSameNumber(s, f);
    ExpectSameDate(s, f);
    // ASSERT in the helpers leaves just the helper; this check stops the loop at the first
    // difference.
    if (::testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace
