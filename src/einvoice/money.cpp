/*
 * Turns amounts and dates from text into exact values and back, without floating point. The two
 * amount readers share Combine: ParseCents takes the strict XML form, while ParseTypedCents first
 * works out which separator is the decimal one and strips the grouping. Both take the sign off
 * themselves, so Combine expects bare digits and refuses anything else. Text that cannot be read
 * gives false or an invalid date.
 */
#include "einvoice/money.h"

#include <QLocale>
#include <cstdlib>

namespace kavrel::einv {

namespace {

// QChar::isDigit() would also accept digits of other scripts, which subtracting '0' in Combine
// would turn into wrong numbers.
bool IsDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// Whole part and decimals, already without sign and grouping: "1234" "567".
bool Combine(QStringView whole, QStringView decimals, bool negative, qint64* cents, bool* rounded) {
  // A lone "." or "-" ends here, while "5." and ".5" pass with one side empty.
  if (whole.isEmpty() && decimals.isEmpty()) return false;
  // Fifteen digits times 100 stay below 10^17, well inside qint64, so the loop needs no overflow
  // check.
  if (whole.size() > 15) return false;
  qint64 units = 0;
  for (QChar c : whole) {
    if (!IsDigit(c)) return false;
    units = units * 10 + (c.unicode() - '0');
  }
  qint64 frac = 0;
  bool roundedAway = false;
  for (qsizetype i = 0; i < decimals.size(); ++i) {
    const QChar c = decimals[i];
    if (!IsDigit(c)) return false;
    const int d = c.unicode() - '0';
    if (i < 2) {
      frac = frac * 10 + d;
    } else {
      if (d != 0) roundedAway = true;
      // A carry needs no special care: "1.999" gives frac 99 + 1 = 100, and 1 * 100 + 100 = 200
      // cents.
      if (i == 2 && d >= 5) frac += 1;  // half away from zero, on the magnitude
    }
  }
  // A single decimal means tenths: "1234.5" has frac 5, which becomes 50.
  if (decimals.size() == 1) frac *= 10;
  qint64 value = units * 100 + frac;
  // Applied after rounding, so "-0.005" becomes -1 cent just as "0.005" becomes 1.
  if (negative) value = -value;
  *cents = value;
  if (rounded) *rounded = roundedAway;
  return true;
}

}  // namespace

bool ParseCents(QStringView text, qint64* cents, bool* rounded) {
  QStringView t = text.trimmed();
  bool negative = false;
  if (!t.isEmpty() && (t[0] == QLatin1Char('-') || t[0] == QLatin1Char('+'))) {
    negative = t[0] == QLatin1Char('-');
    t = t.mid(1);
  }
  const qsizetype dot = t.indexOf(QLatin1Char('.'));
  if (dot < 0) return Combine(t, {}, negative, cents, rounded);
  return Combine(t.left(dot), t.mid(dot + 1), negative, cents, rounded);
}

bool ParseTypedCents(QStringView text, qint64* cents) {
  QString t;
  for (QChar c : text.trimmed())
    if (!c.isSpace() && c != QChar(0x00A0) && c != QChar(0x202F)) t += c;
  bool negative = false;
  if (!t.isEmpty() && (t[0] == QLatin1Char('-') || t[0] == QLatin1Char('+'))) {
    negative = t[0] == QLatin1Char('-');
    t = t.mid(1);
  }
  const qsizetype lastDot = t.lastIndexOf(QLatin1Char('.'));
  const qsizetype lastComma = t.lastIndexOf(QLatin1Char(','));
  qsizetype decimalAt = -1;
  QChar group;
  if (lastDot >= 0 && lastComma >= 0) {
    // The later separator is the decimal one: in "1.234,56" the comma at 5 beats the dot at 1, so
    // the dot is grouping.
    decimalAt = std::max(lastDot, lastComma);
    group = decimalAt == lastDot ? QLatin1Char(',') : QLatin1Char('.');
  } else if (lastDot >= 0 || lastComma >= 0) {
    const qsizetype at = lastDot >= 0 ? lastDot : lastComma;
    const QChar sep = t[at];
    const bool once = t.indexOf(sep) == at;
    if (!once) {
      group = sep;  // "1.234.567": grouping only
    } else if (t.size() - at - 1 == 3) {
      return false;  // "1.234" or "1,234": a thousand or one and a bit
    } else {
      decimalAt = at;
    }
  }
  QString whole = decimalAt >= 0 ? t.left(decimalAt) : t;
  const QString decimals = decimalAt >= 0 ? t.mid(decimalAt + 1) : QString();
  if (!group.isNull()) {
    const QStringList parts = whole.split(group);
    // Groups after the first must have three digits: "1.23,45" is refused here.
    for (qsizetype i = 1; i < parts.size(); ++i)
      if (parts[i].size() != 3) return false;
    if (parts.first().isEmpty()) return false;
    whole = parts.join(QString());
  }
  if (decimals.size() > 2) return false;
  return Combine(whole, decimals, negative, cents, nullptr);
}

QString CentsText(qint64 cents) {
  const qint64 a = cents < 0 ? -cents : cents;
  // The sign is written apart because -5 / 100 is 0 and would lose it: -5 gives "-0.05".
  return (cents < 0 ? QStringLiteral("-") : QString()) + QString::number(a / 100) +
         QLatin1Char('.') + QStringLiteral("%1").arg(a % 100, 2, 10, QLatin1Char('0'));
}

QString CentsLocal(qint64 cents) {
  const qint64 a = cents < 0 ? -cents : cents;
  QString whole = QString::number(a / 100);
  // Goes from the right so that the positions still to come stay valid: "1234567" gets a point at
  // 4, then at 1, giving "1.234.567".
  for (qsizetype i = whole.size() - 3; i > 0; i -= 3) whole.insert(i, QLatin1Char('.'));
  return (cents < 0 ? QStringLiteral("-") : QString()) + whole + QLatin1Char(',') +
         QStringLiteral("%1").arg(a % 100, 2, 10, QLatin1Char('0'));
}

QDate ParseIsoDate(QStringView text) {
  const QStringView t = text.trimmed();
  if (t.size() < 10) return {};
  if (t.size() > 10 && t[10] != QLatin1Char('T') && t[10] != QLatin1Char('+') &&
      t[10] != QLatin1Char('Z') && t[10] != QLatin1Char('-') && t[10] != QLatin1Char(' '))
    return {};
  const QStringView d = t.left(10);
  if (d[4] != QLatin1Char('-') || d[7] != QLatin1Char('-')) return {};
  for (int i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (!IsDigit(d[i])) return {};
  // The day is taken as written, with no shift for a time zone. QDate itself makes 2024-02-30
  // invalid.
  const QDate date(d.left(4).toInt(), d.mid(5, 2).toInt(), d.mid(8, 2).toInt());
  return date;
}

QDate ParseTypedDate(QStringView text) {
  const QStringView t = text.trimmed();
  if (t.size() >= 10 && t[4] == QLatin1Char('-')) return ParseIsoDate(t);
  QString s = t.toString();
  // A closing point, as DateLocal writes it, would give a fourth, empty part.
  if (s.endsWith(QLatin1Char('.'))) s.chop(1);
  const QStringList parts = s.split(QLatin1Char('.'));
  if (parts.size() != 3) return {};
  bool ok1 = false, ok2 = false, ok3 = false;
  const int day = parts[0].trimmed().toInt(&ok1);
  const int month = parts[1].trimmed().toInt(&ok2);
  const int year = parts[2].trimmed().toInt(&ok3);
  // The year needs four characters, so "31.3.24" is refused rather than read as the year 24.
  if (!ok1 || !ok2 || !ok3 || parts[2].trimmed().size() != 4) return {};
  return QDate(year, month, day);
}

QString DateLocal(const QDate& d) { return d.toString(QStringLiteral("dd.MM.yyyy.")); }

}  // namespace kavrel::einv
