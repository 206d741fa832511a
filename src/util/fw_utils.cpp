#include "util/fw_utils.h"

#include <QDateTime>
#include <QDir>
#include <QStandardPaths>
#include <QUuid>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

TFW_UtilsInfo g_info = {
    {QStringLiteral("d.M.yyyy"), QChar('.'), QChar(','), QChar('.')},
    {QStringLiteral("yyyy-mm-dd"), QChar('-'), QChar('.'), QChar(' ')},
    {},
};
TFW_FormatInfo g_current = g_info.LocalFormat;

// Only blanks count as "around the text": a tab or line break is not something the
// database's own number and date conversions skip.
QStringView TrimBlanks(QStringView s) {
  qsizetype b = 0, e = s.size();
  while (b < e && s[b] == QChar(' ')) ++b;
  while (e > b && s[e - 1] == QChar(' ')) --e;
  return s.mid(b, e - b);
}

bool IsAsciiDigit(QChar c) { return c >= QChar('0') && c <= QChar('9'); }

// The grammar [+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)? over s, with the character
// at position point read as the decimal point, matching the whole of s (a line break at
// the end is as foreign as a tab). The length, -1 when s does not match; whether there is
// an exponent and how many digits the mantissa has.
qsizetype DecimalNumberLength(QStringView s, qsizetype point, bool* exponent, int* digits) {
  const qsizetype n = s.size();
  auto isPoint = [&](qsizetype i) { return i == point || s[i] == QChar('.'); };
  qsizetype i = 0;
  if (i < n && (s[i] == QChar('+') || s[i] == QChar('-'))) ++i;
  int before = 0;
  while (i < n && IsAsciiDigit(s[i])) ++i, ++before;
  int after = 0;
  if (i < n && isPoint(i)) {
    ++i;
    while (i < n && IsAsciiDigit(s[i])) ++i, ++after;
  }
  if (before == 0 && after == 0) return -1;
  *exponent = false;
  if (i < n && (s[i] == QChar('e') || s[i] == QChar('E'))) {
    ++i;
    if (i < n && (s[i] == QChar('+') || s[i] == QChar('-'))) ++i;
    const qsizetype first = i;
    while (i < n && IsAsciiDigit(s[i])) ++i;
    if (i == first) return -1;
    *exponent = true;
  }
  *digits = before + after;
  return i == n ? n : -1;
}

// The number grammar of both notations: a thousand separator anywhere rejects the text
// (grouped input is converted, never accepted as is), so does a stray point. Every value
// that is read goes through here, so the common shape (no exponent, not too many digits:
// exact in any parser) is converted without QString's general number parsing.
bool ParseNumber(const QString& text, const TFW_FormatInfo& f, double& out) {
  const QChar d = f.DecimalSeparator;
  const QChar t = f.ThousandSeparator;
  if (t != d && text.contains(t)) return false;
  if (d != QChar('.') && text.contains(QChar('.'))) return false;
  const QStringView s = TrimBlanks(QStringView(text));
  const qsizetype dp = s.indexOf(d);
  bool exponent = false;
  int digits = 0;
  const qsizetype n = DecimalNumberLength(s, dp, &exponent, &digits);
  if (n < 0) return false;
  double v = 0;
  if (!exponent && digits <= 30) {
    char buf[40];
    int k = 0;
    for (qsizetype i = 0; i < n; ++i) {
      if (i == 0 && s[i] == QChar('+')) continue;  // from_chars takes no plus sign
      buf[k++] = i == dp ? '.' : static_cast<char>(s[i].unicode());
    }
    const auto r = std::from_chars(buf, buf + k, v);
    if (r.ec != std::errc() || r.ptr != buf + k) return false;
  } else {
    QString copy = s.toString();
    if (dp >= 0) copy[dp] = QChar('.');
    bool ok = false;
    v = copy.toDouble(&ok);
    if (!ok) return false;
  }
  if (!std::isfinite(v)) return false;
  out = v;
  return true;
}

// Order of day, month and year from the first appearance of d, m and y in the pattern.
bool DateOrder(const QString& pattern, int order[3]) {
  const QString p = pattern.toLower();
  struct Pos {
    qsizetype at;
    int part;  // 0 day, 1 month, 2 year
  } pos[3] = {{p.indexOf('d'), 0}, {p.indexOf('m'), 1}, {p.indexOf('y'), 2}};
  for (const Pos& x : pos)
    if (x.at < 0) return false;
  std::sort(std::begin(pos), std::end(pos), [](const Pos& a, const Pos& b) { return a.at < b.at; });
  for (int i = 0; i < 3; ++i) order[i] = pos[i].part;
  return true;
}

// DateOrder of the pattern last asked for: every date read asks, nearly always of the same
// one or two patterns.
bool CachedDateOrder(const QString& pattern, int order[3]) {
  struct TEntry {
    QString Pattern;
    int Order[3] = {0, 0, 0};
    bool Ok = false;
    bool Set = false;
  };
  thread_local TEntry last[2];
  for (TEntry& e : last) {
    if (e.Set && e.Pattern == pattern) {
      std::copy(std::begin(e.Order), std::end(e.Order), order);
      return e.Ok;
    }
  }
  last[1] = last[0];
  TEntry& e = last[0];
  e.Pattern = pattern;
  e.Ok = DateOrder(pattern, e.Order);
  e.Set = true;
  std::copy(std::begin(e.Order), std::end(e.Order), order);
  return e.Ok;
}

// The date separator of a pattern: its first character that is not a letter, where a
// blank counts only when nothing else separates ("d. M. yyyy." separates with "."); null
// when the pattern has no separator at all.
QChar PatternSeparator(const QString& pattern) {
  for (const QChar c : pattern)
    if (!c.isLetter() && c != QChar(' ')) return c;
  return pattern.contains(QChar(' ')) ? QChar(' ') : QChar();
}

}  // namespace

TFW_UtilsInfo& UtilsInfo() { return g_info; }

bool IsUsableShortDateFormat(const QString& pattern) {
  int order[3];
  const QChar sep = PatternSeparator(pattern);
  if (!DateOrder(pattern, order) || sep.isNull()) return false;
  // The pattern must read back what it prints ("dd.MM.yyyy HH:mm" prints a time too), in
  // every century: a two-digit year (dd.MM.yy) would turn 1999 into 2099. A day above 12
  // and days unlike their month catch day and month read the wrong way round.
  const TFW_FormatInfo f{pattern.trimmed(), sep, QChar(','), QChar('.')};
  for (const QDate& d : {QDate(2024, 12, 31), QDate(2031, 1, 5), QDate(1999, 5, 1),
                         QDate(1999, 12, 31), QDate(2100, 1, 1), QDate(1900, 2, 28)}) {
    QDate back;
    if (!TryTextToDate(DateToText(d, f), f, back) || back != d) return false;
  }
  return true;
}

void InitUtils(const QString& shortDateFormat) {
  QString pattern = shortDateFormat.trimmed();
  // A pattern without day, month and year, or without a separator between them, would
  // print dates that the program could not read back.
  if (!IsUsableShortDateFormat(pattern)) pattern = QStringLiteral("d.M.yyyy");
  const QChar sep = PatternSeparator(pattern);
  g_info.LocalFormat = {pattern, sep, QChar(','), QChar('.')};
  g_info.SqlFormat = {QStringLiteral("yyyy-mm-dd"), QChar('-'), QChar('.'), QChar(' ')};
  g_info.SavedFormat = {};
  g_current = g_info.LocalFormat;
}

const TFW_FormatInfo& CurrentFormat() { return g_current; }
void ApplyFormat(const TFW_FormatInfo& f) { g_current = f; }
void SaveFormat() { g_info.SavedFormat = g_current; }
// An empty slot (nothing saved yet) would leave the process without separators and every
// number would print with a null character for its decimal point.
void RestoreFormat() {
  if (g_info.SavedFormat != TFW_FormatInfo{}) g_current = g_info.SavedFormat;
}

bool TryTextToFloat(const QString& s, const TFW_FormatInfo& f, double& out) {
  return ParseNumber(s, f, out);
}
bool TryTextToFloat(const QString& s, double& out) { return ParseNumber(s, g_current, out); }

bool VariantToNumber(const QVariant& v, double& out) {
  switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
      out = v.toDouble();
      return std::isfinite(out);
    default:
      break;
  }
  const QString s = v.toString().trimmed();
  return !s.isEmpty() && TryTextToFloat(s, UtilsInfo().SqlFormat, out);
}

bool TryTextToInt(const QString& s, int& out) {
  qsizetype i = 0;
  while (i < s.size() && (s[i] == QChar(' ') || s[i] == QChar('\t'))) ++i;
  qsizetype start = i;
  if (i < s.size() && (s[i] == QChar('+') || s[i] == QChar('-'))) ++i;
  const qsizetype digits = i;
  while (i < s.size() && s[i] >= QChar('0') && s[i] <= QChar('9')) ++i;
  if (i == digits || i != s.size()) return false;
  bool ok = false;
  const qlonglong v = s.mid(start).toLongLong(&ok);
  if (!ok || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
    return false;
  out = static_cast<int>(v);
  return true;
}

bool TryTextToDate(const QString& text, const TFW_FormatInfo& f, QDate& out) {
  int order[3];
  if (!CachedDateOrder(f.ShortDateFormat, order) || f.DateSeparator.isNull()) return false;
  // SQL dates go to the database and the XML file as they are, so they must be what those
  // read: a four-digit year and nothing after the day. What the user types is read more
  // kindly: a closing separator (31.3.2024.), blanks around the parts, a two-digit year
  // (this century).
  const bool strict = f.ShortDateFormat == g_info.SqlFormat.ShortDateFormat &&
                      f.DateSeparator == g_info.SqlFormat.DateSeparator;
  // The text split at the separator, without copies; more than four parts is never a date.
  const QStringView all = TrimBlanks(QStringView(text));
  QStringView groups[5];
  int count = 0;
  for (qsizetype start = 0;;) {
    const qsizetype sep = all.indexOf(f.DateSeparator, start);
    if (count == 5) return false;
    groups[count++] = all.mid(start, (sep < 0 ? all.size() : sep) - start);
    if (sep < 0) break;
    start = sep + 1;
  }
  if (!strict && count == 4 && TrimBlanks(groups[3]).isEmpty()) --count;
  if (count != 3) return false;
  int parts[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    const QStringView g = strict ? groups[i] : TrimBlanks(groups[i]);
    const bool year = order[i] == 2;
    if (g.isEmpty() || g.size() > (year ? 4 : 2)) return false;
    // A year of one or three digits is a typing slip, not a date to guess at.
    if (year && g.size() != 4 && (strict || g.size() != 2)) return false;
    int v = 0;
    for (const QChar c : g) {
      if (!IsAsciiDigit(c)) return false;
      v = v * 10 + (c.unicode() - '0');
    }
    parts[order[i]] = v;
    if (year && g.size() <= 2) parts[2] += 2000;
  }
  const QDate d(parts[2], parts[1], parts[0]);
  if (!d.isValid() || parts[2] < 1) return false;
  out = d;
  return true;
}
bool TryTextToDate(const QString& s, QDate& out) { return TryTextToDate(s, g_current, out); }

QString DateToText(const QDate& d, const TFW_FormatInfo& f) {
  if (!d.isValid()) return QString();
  QString r;
  const QString& p = f.ShortDateFormat;
  for (qsizetype i = 0; i < p.size();) {
    const QChar c = p[i].toLower();
    qsizetype n = 1;
    while (i + n < p.size() && p[i + n].toLower() == c) ++n;
    if (c == QChar('d')) {
      r += n >= 2 ? QString::number(d.day()).rightJustified(2, '0') : QString::number(d.day());
    } else if (c == QChar('m')) {
      r += n >= 2 ? QString::number(d.month()).rightJustified(2, '0') : QString::number(d.month());
    } else if (c == QChar('y')) {
      r += n <= 2 ? QString::number(d.year() % 100).rightJustified(2, '0')
                  : QString::number(d.year()).rightJustified(4, '0');
    } else if (c == QChar('/')) {
      r += QString(f.DateSeparator).repeated(n);
    } else {
      r += p.mid(i, n);
    }
    i += n;
  }
  return r;
}
QString DateToText(const QDate& d) { return DateToText(d, g_current); }

QString FormatFloat(const QString& pattern, double v, const TFW_FormatInfo& f) {
  if (std::isnan(v)) return QStringLiteral("NAN");
  if (std::isinf(v)) return v < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
  if (pattern.isEmpty()) {
    QString r = QString::number(v == 0 ? 0.0 : v, 'g', 15);
    return r.replace(QChar('.'), f.DecimalSeparator);
  }
  // Round the value as the decimal it stands for: a double keeps 15 significant digits, and
  // 2.675 (stored as 2.67499999...) must print as 2.68.
  const QString e = QString::number(std::fabs(v), 'e', 14);  // d.dddddddddddddde+XX
  const QString digits = e.left(1) + e.mid(2, 14);
  const qsizetype point = e.mid(e.indexOf('e') + 1).toInt() + 1;
  return FormatDigits(pattern, v < 0, digits, point, f);
}

QString FormatDigits(const QString& pattern, bool negativeValue, QString digits, qsizetype point,
                     const TFW_FormatInfo& f) {
  const qsizetype dot = pattern.indexOf('.');
  const QString intPattern = dot < 0 ? pattern : pattern.left(dot);
  int minDecimals = 0, maxDecimals = 0;
  if (dot >= 0) {
    for (qsizetype i = dot + 1; i < pattern.size(); ++i) {
      if (pattern[i] == QChar('0'))
        minDecimals = ++maxDecimals;
      else if (pattern[i] == QChar('#'))
        ++maxDecimals;
      else
        break;
    }
  }
  const int minIntDigits = static_cast<int>(intPattern.count(QChar('0')));
  const bool group = intPattern.contains(',');

  // Halves go away from zero, on the digits.
  if (point < 1) {
    digits.prepend(QString(1 - point, QChar('0')));
    point = 1;
  }
  const qsizetype keep = point + maxDecimals;
  if (digits.size() < keep) digits += QString(keep - digits.size(), QChar('0'));
  const bool up = digits.size() > keep && digits[keep] >= QChar('5');
  digits.truncate(keep);
  if (up) {
    qsizetype i = keep - 1;
    while (i >= 0 && digits[i] == QChar('9')) digits[i--] = QChar('0');
    if (i < 0) {
      digits.prepend(QChar('1'));
      ++point;
    } else {
      digits[i] = QChar(digits[i].unicode() + 1);
    }
  }
  QString intPart = digits.left(point);
  QString frac = digits.mid(point);
  while (frac.size() > minDecimals && frac.endsWith(QChar('0'))) frac.chop(1);
  qsizetype lead = 0;
  while (lead < intPart.size() - minIntDigits && intPart[lead] == QChar('0')) ++lead;
  intPart.remove(0, lead);
  if (intPart.size() < minIntDigits)
    intPart.prepend(QString(minIntDigits - intPart.size(), QChar('0')));
  if (intPart.isEmpty() && frac.isEmpty()) intPart = QStringLiteral("0");
  // A value that rounds to zero prints without a sign, as does negative zero.
  const auto nonZero = [](const QString& t) {
    return std::any_of(t.begin(), t.end(), [](QChar c) { return c > QChar('0'); });
  };
  const bool negative = negativeValue && (nonZero(intPart) || nonZero(frac));
  if (group && !f.ThousandSeparator.isNull()) {
    for (qsizetype i = intPart.size() - 3; i > 0; i -= 3) intPart.insert(i, f.ThousandSeparator);
  }
  QString r = negative ? QStringLiteral("-") + intPart : intPart;
  if (!frac.isEmpty()) r += f.DecimalSeparator + frac;
  return r;
}
QString FormatFloat(const QString& pattern, double v) { return FormatFloat(pattern, v, g_current); }

// The format is handed to the readers directly: switching the current one for each value
// read would copy it twice.
bool IsLocalNumeric(const QString& s) {
  double v;
  return ParseNumber(s, g_info.LocalFormat, v);
}
bool IsSqlNumeric(const QString& s) {
  double v;
  return ParseNumber(s, g_info.SqlFormat, v);
}
bool IsLocalInteger(const QString& s) {
  int v;
  return TryTextToInt(s, v);
}
bool IsSqlInteger(const QString& s) {
  int v;
  return TryTextToInt(s, v);
}
bool IsLocalDate(const QString& s) {
  QString sql;
  return ReadLocalDate(s, &sql) == TValueRead::Exact;
}
bool IsSqlDate(const QString& s) {
  QDate d;
  return TryTextToDate(s, g_info.SqlFormat, d);
}

QString SqlNumericToLocal(const QString& s) {
  QString r = s;
  return r.replace(QChar('.'), QChar(','));
}
QString LocalNumericToSql(const QString& s) {
  QString r = s;
  r.remove(QChar('.'));
  return r.replace(QChar(','), QChar('.'));
}
QString SqlIntegerToLocal(const QString& s) { return s; }
QString LocalIntegerToSql(const QString& s) { return LocalNumericToSql(s); }

QString SqlDateToLocal(const QString& s) {
  QDate d;
  if (!TryTextToDate(s, g_info.SqlFormat, d)) return s;
  return DateToText(d, g_info.LocalFormat);
}

namespace {

QString SqlDate(const QDate& d) {
  auto pad = [](int v, int n) { return (QStringLiteral("0000") + QString::number(v)).right(n); };
  return pad(d.year(), 4) + '-' + pad(d.month(), 2) + '-' + pad(d.day(), 2);
}

// Digits only, at least one.
bool AllDigits(QStringView s) {
  if (s.isEmpty()) return false;
  for (const QChar c : s)
    if (!IsAsciiDigit(c)) return false;
  return true;
}

// 1.234 or 1.234.567: one to three digits, then groups of a point and three digits.
// groups gets the number of points.
bool IsGroupedInteger(QStringView s, int* groups) {
  const qsizetype first = s.indexOf(QChar('.'));
  if (first < 1 || first > 3 || !AllDigits(s.left(first))) return false;
  int n = 0;
  for (qsizetype i = first; i < s.size(); i += 4) {
    if (s[i] != QChar('.') || i + 4 > s.size() || !AllDigits(s.mid(i + 1, 3))) return false;
    ++n;
  }
  *groups = n;
  return true;
}

}  // namespace

QString LocalDateToSql(const QString& s) {
  QString sql;
  return ReadLocalDate(s, &sql) == TValueRead::Exact ? sql : QStringLiteral("0000-00-00");
}

bool RoundedToCents(const QString& sql, QString* rounded) {
  const QStringView all = TrimBlanks(QStringView(sql));
  const bool negative = all.startsWith(QChar('-'));
  const QStringView body = all.mid(all.startsWith(QChar('-')) || all.startsWith(QChar('+')));
  const qsizetype point = body.indexOf(QChar('.'));
  if (point < 0 || body.size() - point - 1 <= 2) return false;
  const QStringView whole = body.left(point), frac = body.mid(point + 1);
  if (!AllDigits(frac) || (!whole.isEmpty() && !AllDigits(whole))) return false;
  // The cents as digits, then one added from the right when the next digit is 5 or more:
  // on the text, so 19091.975 is not first the double 19091.974999...
  QString digits =
      (whole.isEmpty() ? QStringLiteral("0") : whole.toString()) + frac.left(2).toString();
  if (frac[2] >= QChar('5')) {
    qsizetype i = digits.size() - 1;
    for (; i >= 0 && digits[i] == QChar('9'); --i) digits[i] = QChar('0');
    if (i < 0)
      digits.prepend(QChar('1'));
    else
      digits[i] = QChar(digits[i].unicode() + 1);
  }
  QString out = digits.left(digits.size() - 2) + QChar('.') + digits.right(2);
  const bool zero = std::all_of(digits.cbegin(), digits.cend(), [](QChar c) { return c == '0'; });
  if (negative && !zero) out.prepend(QChar('-'));
  *rounded = out;
  return true;
}

TValueRead ReadInteger(const QString& s, QString* sql) {
  const QStringView all = TrimBlanks(QStringView(s));
  sql->clear();
  if (all.isEmpty()) return TValueRead::Empty;
  int v = 0;
  if (!TryTextToInt(all.toString(), v)) {
    // A whole number has no decimals, so a point in it can only group thousands (1.000).
    const bool sign = all.front() == QChar('-') || all.front() == QChar('+');
    int groups = 0;
    if (!IsGroupedInteger(all.mid(sign ? 1 : 0), &groups) ||
        !TryTextToInt(all.toString().remove(QChar('.')), v))
      return TValueRead::Refused;
  }
  *sql = QString::number(v);
  return TValueRead::Exact;
}

TValueRead ReadLocalDate(const QString& s, QString* sql) {
  sql->clear();
  if (TrimBlanks(QStringView(s)).isEmpty()) return TValueRead::Empty;
  QDate d;
  // yyyy-mm-dd is what other programs (and a text cell typed by hand) often hold; it
  // cannot be mistaken for the local format.
  if (!TryTextToDate(s, g_info.LocalFormat, d) && !TryTextToDate(s, g_info.SqlFormat, d))
    return TValueRead::Refused;
  *sql = SqlDate(d);
  return TValueRead::Exact;
}

QString XmlEscape(const QString& s) {
  QString r;
  r.reserve(s.size());
  for (const QChar c : s) {
    switch (c.unicode()) {
      case '&':
        r += QStringLiteral("&amp;");
        break;
      case '<':
        r += QStringLiteral("&lt;");
        break;
      case '>':
        r += QStringLiteral("&gt;");
        break;
      case '"':
        r += QStringLiteral("&quot;");
        break;
      case '\'':
        r += QStringLiteral("&apos;");
        break;
      default:
        r += c;
    }
  }
  return r;
}

QString DateTimeAsXml(const QDateTime& t) {
  return t.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
}
QString NowAsXmlDateTime() { return DateTimeAsXml(QDateTime::currentDateTime()); }

QString NewIdentifier() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower(); }

// Windows names the per-user data folder in "localappdata"; elsewhere the XDG data home
// (~/.local/share) plays that part.
QString LocalAppDataFolder() {
  QString v = qEnvironmentVariable("localappdata");
  if (v.isEmpty()) v = qEnvironmentVariable("LOCALAPPDATA");
  if (v.isEmpty()) v = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  if (v.isEmpty()) v = QDir::homePath() + QStringLiteral("/.local/share");
  if (!v.endsWith('/') && !v.endsWith('\\')) v += '/';
  return v;
}

QString UpperText(const QString& s) { return s.toUpper(); }
QString LowerText(const QString& s) { return s.toLower(); }

int TextLength(const QString& s) { return static_cast<int>(s.toUcs4().size()); }

QString CharAt(const QString& s, int pos1) {
  const QList<uint> cps = s.toUcs4();
  if (pos1 < 1 || pos1 > cps.size()) return QString();
  const char32_t c = cps[pos1 - 1];
  return QString::fromUcs4(&c, 1);
}

QString ReplaceCharAt(const QString& s, int pos1, const QString& repl) {
  const QList<uint> cps = s.toUcs4();
  if (s.isEmpty() || pos1 < 1 || pos1 > cps.size()) return s;
  QString r = QString::fromUcs4(reinterpret_cast<const char32_t*>(cps.constData()), pos1 - 1);
  r += repl;
  r += QString::fromUcs4(reinterpret_cast<const char32_t*>(cps.constData()) + pos1,
                         cps.size() - pos1);
  return r;
}

QString LeftText(const QString& s, int count) {
  if (count <= 0) return QString();
  const QList<uint> cps = s.toUcs4();
  if (count >= cps.size()) return s;
  return QString::fromUcs4(reinterpret_cast<const char32_t*>(cps.constData()), count);
}

QString RightText(const QString& s, int count) {
  if (count <= 0) return QString();
  const QList<uint> cps = s.toUcs4();
  if (count >= cps.size()) return s;
  return QString::fromUcs4(reinterpret_cast<const char32_t*>(cps.constData()) + cps.size() - count,
                           count);
}

QString ReplaceAll(const QString& s, const QString& oldText, const QString& newText) {
  if (oldText.isEmpty()) return s;
  QString r = s;
  return r.replace(oldText, newText, Qt::CaseSensitive);
}

QString FlattenQuotedLineBreaks(const QString& s) {
  QString r = s;
  int quotes = 0;
  const qsizetype n = r.size();
  for (qsizetype i = 0; i < n; ++i) {
    if (r[i] == QChar('"')) ++quotes;
    if ((quotes % 2) == 1 && (r[i] == QChar('\r') || r[i] == QChar('\n'))) r[i] = QChar(' ');
  }
  return r;
}

QString TrimControl(const QString& s) {
  qsizetype b = 0, e = s.size();
  while (b < e && s[b].unicode() <= 32) ++b;
  while (e > b && s[e - 1].unicode() <= 32) --e;
  return s.mid(b, e - b);
}

QString TrimRightControl(const QString& s) {
  qsizetype e = s.size();
  while (e > 0 && s[e - 1].unicode() <= 32) --e;
  return s.left(e);
}
