#include "util/fw_utils.h"

#include <QDateTime>
#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUuid>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

TFW_UtilsInfo g_info = {
    {QStringLiteral("d.M.yyyy"), QChar('.'), QChar(','), QChar('.')},
    {QStringLiteral("yyyy-mm-dd"), QChar('-'), QChar('.'), QChar(' ')},
    {},
};
TFW_FormatInfo g_current = g_info.LocalFormat;

// Applies a set for the duration of a test and restores the current format on every path.
class TScopedFormat {
 public:
  explicit TScopedFormat(const TFW_FormatInfo& f) : saved_(g_current) { g_current = f; }
  ~TScopedFormat() { g_current = saved_; }

 private:
  TFW_FormatInfo saved_;
};

bool IsDecimalNumber(const QString& s) {
  static const QRegularExpression re(
      QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
  return re.match(s).hasMatch();
}

// The number grammar of both notations: a thousand separator anywhere rejects the text
// (grouped input is converted, never accepted as is), so does a stray point.
bool ParseNumber(const QString& text, const TFW_FormatInfo& f, double& out) {
  const QChar d = f.DecimalSeparator;
  const QChar t = f.ThousandSeparator;
  if (t != d && text.contains(t)) return false;
  if (d != QChar('.') && text.contains(QChar('.'))) return false;
  QString s = text.trimmed();
  const qsizetype dp = s.indexOf(d);
  if (dp >= 0) s[dp] = QChar('.');
  if (!IsDecimalNumber(s)) return false;
  bool ok = false;
  const double v = s.toDouble(&ok);
  if (!ok || !std::isfinite(v)) return false;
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

}  // namespace

TFW_UtilsInfo& UtilsInfo() { return g_info; }

void InitUtils(const QString& shortDateFormat) {
  QString pattern = shortDateFormat.trimmed();
  int order[3];
  if (pattern.isEmpty() || !DateOrder(pattern, order)) pattern = QStringLiteral("d.M.yyyy");
  QChar sep('.');
  for (const QChar c : pattern) {
    if (!c.isLetter()) {
      sep = c;
      break;
    }
  }
  g_info.LocalFormat = {pattern, sep, QChar(','), QChar('.')};
  g_info.SqlFormat = {QStringLiteral("yyyy-mm-dd"), QChar('-'), QChar('.'), QChar(' ')};
  g_info.SavedFormat = {};
  g_current = g_info.LocalFormat;
}

const TFW_FormatInfo& CurrentFormat() { return g_current; }
void ApplyFormat(const TFW_FormatInfo& f) { g_current = f; }
void SaveFormat() { g_info.SavedFormat = g_current; }
void RestoreFormat() { g_current = g_info.SavedFormat; }

bool TryTextToFloat(const QString& s, const TFW_FormatInfo& f, double& out) {
  return ParseNumber(s, f, out);
}
bool TryTextToFloat(const QString& s, double& out) { return ParseNumber(s, g_current, out); }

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
  if (!DateOrder(f.ShortDateFormat, order)) return false;
  QStringList groups = text.trimmed().split(f.DateSeparator);
  // Croatians end a date with the separator: 31.3.2024.
  if (groups.size() == 4 && groups.last().isEmpty()) groups.removeLast();
  if (groups.size() != 3) return false;
  int parts[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    const QString& g = groups[i];
    if (g.isEmpty() || g.size() > 4) return false;
    for (const QChar c : g)
      if (c < QChar('0') || c > QChar('9')) return false;
    parts[order[i]] = g.toInt();
    if (order[i] == 2 && g.size() <= 2) parts[2] += 2000;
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
      r += n >= 2 ? QString::number(d.month()).rightJustified(2, '0')
                  : QString::number(d.month());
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
  int decimals = 0;
  const qsizetype dot = pattern.indexOf('.');
  if (dot >= 0)
    for (qsizetype i = dot + 1; i < pattern.size() && (pattern[i] == '0' || pattern[i] == '#'); ++i)
      ++decimals;
  const bool group = pattern.left(dot < 0 ? pattern.size() : dot).contains(',');
  QString s = QString::number(std::fabs(v), 'f', decimals);
  const bool negative = v < 0 && s.contains(QRegularExpression(QStringLiteral("[1-9]")));
  QString intPart = s.section('.', 0, 0);
  const QString frac = decimals > 0 ? s.section('.', 1, 1) : QString();
  if (group && f.ThousandSeparator != QChar()) {
    for (qsizetype i = intPart.size() - 3; i > 0; i -= 3) intPart.insert(i, f.ThousandSeparator);
  }
  QString r = negative ? QStringLiteral("-") + intPart : intPart;
  if (decimals > 0) r += f.DecimalSeparator + frac;
  return r;
}
QString FormatFloat(const QString& pattern, double v) { return FormatFloat(pattern, v, g_current); }

bool IsLocalNumeric(const QString& s) {
  TScopedFormat f(g_info.LocalFormat);
  double v;
  return ParseNumber(s, g_current, v);
}
bool IsSqlNumeric(const QString& s) {
  TScopedFormat f(g_info.SqlFormat);
  double v;
  return ParseNumber(s, g_current, v);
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
  TScopedFormat f(g_info.LocalFormat);
  QDate d;
  return TryTextToDate(s, g_current, d);
}
bool IsSqlDate(const QString& s) {
  TScopedFormat f(g_info.SqlFormat);
  QDate d;
  return TryTextToDate(s, g_current, d);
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

QString LocalDateToSql(const QString& s) {
  QDate d;
  if (!TryTextToDate(s, g_info.LocalFormat, d)) return QStringLiteral("0000-00-00");
  auto pad = [](int v, int n) { return (QStringLiteral("0000") + QString::number(v)).right(n); };
  return pad(d.year(), 4) + '-' + pad(d.month(), 2) + '-' + pad(d.day(), 2);
}

QString XmlEscape(const QString& s) {
  QString r;
  r.reserve(s.size());
  for (const QChar c : s) {
    switch (c.unicode()) {
      case '&': r += QStringLiteral("&amp;"); break;
      case '<': r += QStringLiteral("&lt;"); break;
      case '>': r += QStringLiteral("&gt;"); break;
      case '"': r += QStringLiteral("&quot;"); break;
      case '\'': r += QStringLiteral("&apos;"); break;
      default: r += c;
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
