/*
 * Reads amounts given as text and converts between decimal text, whole cents and display text,
 * working on digits and 64-bit integers. ReadAmount decides what a text means and rewrites it in
 * SQL notation; ReadLocalNumber and ReadSqlNumber wrap it for callers that need no reason for a
 * refusal. SqlAmountCents tries the strict digit parser CentsOfText first and asks ReadAmount
 * about shapes that could be misread. CentsText goes the other way, from cents to text. Input that
 * cannot be converted comes back as Refused or as an empty optional.
 */
#include "util/amount.h"

#include <algorithm>
#include <limits>

namespace kavrel {

namespace {

// ASCII digits only: QChar::isDigit would also accept other scripts, and the cents code subtracts
// '0' from the code unit.
bool IsDigit(QChar c) { return c >= QChar('0') && c <= QChar('9'); }

// A space, a no-break space or a thin one (what a spreadsheet or a bank's export puts
// between thousands).
bool IsGroupBlank(QChar c) {
  return c == QChar(' ') || c == QChar(0x00A0) || c == QChar(0x202F) || c == QChar(0x2009);
}

// True for an empty view too, so callers that need a digit test for emptiness themselves.
bool AllDigits(QStringView s) { return std::all_of(s.begin(), s.end(), IsDigit); }

// A currency written after (or before) the amount: kn, HRK, EUR, €.
bool HasCurrencyMark(QStringView s) {
  static const QString kMarks[] = {QStringLiteral("kn"), QStringLiteral("hrk"),
                                   QStringLiteral("eur"), QStringLiteral("\u20ac")};
  const QString t = s.toString().toLower();
  for (const QString& m : kMarks)
    if (t.endsWith(m) || t.startsWith(m)) return true;
  return false;
}

// The integer part split by one grouping sign: one to three digits, then groups of three.
bool ProperGroups(QStringView whole, QChar sign) {
  const QList<QStringView> parts = whole.split(sign);
  if (parts.size() < 2) return false;
  // 1.234.567 splits into 1, 234 and 567 and passes; 1234.567 fails on its first group, 1.23 on
  // its last.
  if (parts.front().isEmpty() || parts.front().size() > 3 || !AllDigits(parts.front()))
    return false;
  for (qsizetype i = 1; i < parts.size(); ++i)
    if (parts[i].size() != 3 || !AllDigits(parts[i])) return false;
  return true;
}

// The length of text without the blanks after it.
qsizetype TrimmedSize(QStringView s) {
  qsizetype n = s.size();
  while (n > 0 && s[n - 1] == QChar(' ')) --n;
  return n;
}

TAmountRead Refused(TAmountProblem why) { return {TValueRead::Refused, QString(), why}; }

}  // namespace

TAmountRead ReadAmount(const QString& s, TAmountNotation source) {
  QStringView all(s);
  while (!all.isEmpty() && IsGroupBlank(all.front())) all = all.mid(1);
  while (!all.isEmpty() && IsGroupBlank(all.back())) all.chop(1);
  if (all.isEmpty()) return {};
  // Tested before the exponent: the E of "12 EUR" would otherwise be taken for one, and the
  // refusal would say NotNumber instead of Currency.
  if (HasCurrencyMark(all)) return Refused(TAmountProblem::Currency);

  bool negative = false;
  if (all.front() == QChar('-') || all.front() == QChar('+')) {
    negative = all.front() == QChar('-');
    all = all.mid(1);
  }
  // The exponent: digits, at most three of them, after e or E and perhaps a sign.
  QStringView mantissa = all;
  int exponent = 0;
  // An absent letter gives -1, so max picks the one present. With both, the later one splits the
  // text and the earlier fails the character check on the mantissa.
  const qsizetype e = std::max(all.indexOf(QChar('e')), all.indexOf(QChar('E')));
  if (e >= 0) {
    QStringView x = all.mid(e + 1);
    const bool minus = !x.isEmpty() && x.front() == QChar('-');
    if (!x.isEmpty() && (x.front() == QChar('-') || x.front() == QChar('+'))) x = x.mid(1);
    // The limit of three digits also bounds the zeros padded in below.
    if (x.isEmpty() || x.size() > 3 || !AllDigits(x)) return Refused(TAmountProblem::NotNumber);
    exponent = x.toInt() * (minus ? -1 : 1);
    mantissa = all.left(e);
  }
  qsizetype points = 0, commas = 0, blanks = 0;
  for (const QChar c : mantissa) {
    if (c == QChar('.'))
      ++points;
    else if (c == QChar(','))
      ++commas;
    else if (IsGroupBlank(c))
      ++blanks;
    else if (!IsDigit(c))
      return Refused(TAmountProblem::NotNumber);
  }
  if (e >= 0 && (blanks > 0 || points + commas > 1)) return Refused(TAmountProblem::NotNumber);

  // Which sign is decimal, which groups (a null QChar: none).
  QChar decimal, group;
  if (blanks > 0) {
    // 1 234,56: blanks group, only a comma can be decimal.
    if (points > 0 || commas > 1) return Refused(TAmountProblem::NotNumber);
    // A plain space stands for every kind of blank; the integer part is normalised to it before
    // its groups are checked.
    group = QChar(' ');
    if (commas == 1) decimal = QChar(',');
  } else if (points > 0 && commas > 0) {
    // The last of them is decimal and stands once; the other groups before it.
    const qsizetype lastPoint = mantissa.lastIndexOf(QChar('.'));
    const qsizetype lastComma = mantissa.lastIndexOf(QChar(','));
    if (lastComma > lastPoint) {
      if (commas > 1) return Refused(TAmountProblem::NotNumber);
      decimal = QChar(',');
      group = QChar('.');
    } else {
      if (points > 1) return Refused(TAmountProblem::NotNumber);
      // 1,234.56 is reported as EnglishGrouping, but 12,34.56 has a group of two digits and is
      // just NotNumber.
      return Refused(ProperGroups(mantissa.left(lastPoint), QChar(','))
                         ? TAmountProblem::EnglishGrouping
                         : TAmountProblem::NotNumber);
    }
  } else if (points > 1) {
    group = QChar('.');
  } else if (commas > 1) {
    return Refused(ProperGroups(mantissa, QChar(',')) ? TAmountProblem::EnglishGrouping
                                                      : TAmountProblem::NotNumber);
  } else if (points + commas == 1) {
    const QChar sign = points == 1 ? QChar('.') : QChar(',');
    const qsizetype at = mantissa.indexOf(sign);
    const QStringView before = mantissa.left(at), after = mantissa.mid(at + 1);
    // 1.234 or 12,345 could group thousands as well; 0.125 could not.
    if (e < 0 && after.size() == 3 && !before.isEmpty() && before.size() <= 3 &&
        before.front() != QChar('0'))
      return Refused(TAmountProblem::Ambiguous);
    // 1234.567 gets here because four digits cannot be a leading group; 1.234e3 does because an
    // exponent excludes grouping.
    decimal = sign;
  }

  const qsizetype at = decimal.isNull() ? -1 : mantissa.indexOf(decimal);
  QStringView whole = at < 0 ? mantissa : mantissa.left(at);
  const QStringView frac = at < 0 ? QStringView() : mantissa.mid(at + 1);
  if (at >= 0 && frac.isEmpty()) return Refused(TAmountProblem::NotNumber);
  QString digits;
  if (!group.isNull()) {
    const QChar sign = group == QChar(' ') ? QChar(' ') : group;
    QString w = whole.toString();
    if (group == QChar(' '))
      for (QChar& c : w)
        if (IsGroupBlank(c)) c = QChar(' ');
    if (!ProperGroups(w, sign)) return Refused(TAmountProblem::NotNumber);
    digits = w.remove(sign);
  } else {
    if (!AllDigits(whole)) return Refused(TAmountProblem::NotNumber);
    digits = whole.toString();
  }
  if (!AllDigits(frac) || (digits.isEmpty() && frac.isEmpty()))
    return Refused(TAmountProblem::NotNumber);

  // The value as digits with the decimal point after `point` of them, the exponent applied.
  qsizetype point = digits.size() + exponent;
  digits += frac;
  // For 5e-3 the point is 1 - 3 = -2, so two zeros go in front and the result is 0.005. For
  // 1,5E+15 it is 16 with two digits present, so fourteen zeros are appended.
  if (point < 0) {
    digits.prepend(QString(-point, QChar('0')));
    point = 0;
  }
  if (point > digits.size()) digits += QString(point - digits.size(), QChar('0'));
  QString intPart = digits.left(point);
  QString fracPart = digits.mid(point);
  // Only a number with an exponent loses its trailing zeros; a typed 1.50 keeps both decimals.
  if (e >= 0)
    while (fracPart.endsWith(QChar('0'))) fracPart.chop(1);
  // Stops one digit short of the end, so 007 becomes 7 and 000 still leaves 0.
  qsizetype lead = 0;
  while (lead + 1 < intPart.size() && intPart[lead] == QChar('0')) ++lead;
  intPart.remove(0, lead);
  if (intPart.isEmpty()) intPart = QStringLiteral("0");
  // Looks at the decimals too: -0.00 loses its sign, -0.01 keeps it.
  const bool zero = std::all_of(digits.cbegin(), digits.cend(), [](QChar c) { return c == '0'; });
  TAmountRead r;
  r.Sql = (negative && !zero ? QStringLiteral("-") : QString()) + intPart;
  if (!fracPart.isEmpty()) r.Sql += QChar('.') + fracPart;

  // Plain digits set neither flag and are Exact for both sources; 1234.56 from a Local source sets
  // sql and is Reread.
  const bool local = decimal == QChar(',') || !group.isNull();
  const bool sql = decimal == QChar('.');
  const bool foreign = source == TAmountNotation::Local ? sql : local;
  r.How = foreign ? TValueRead::Reread : TValueRead::Exact;
  return r;
}

std::optional<qint64> CentsOfText(QStringView text, QChar decimal) {
  while (!text.isEmpty() && text.front() == QChar(' ')) text = text.mid(1);
  while (!text.isEmpty() && text.back() == QChar(' ')) text.chop(1);
  bool negative = false;
  if (!text.isEmpty() && (text.front() == QChar('-') || text.front() == QChar('+'))) {
    negative = text.front() == QChar('-');
    text = text.mid(1);
  }
  const qsizetype at = text.indexOf(decimal);
  const QStringView whole = at < 0 ? text : text.left(at);
  const QStringView frac = at < 0 ? QStringView() : text.mid(at + 1);
  if ((whole.isEmpty() && frac.isEmpty()) || !AllDigits(whole) || !AllDigits(frac))
    return std::nullopt;
  // Magnitudes are summed as negative numbers: the most negative cents fit as well.
  qint64 cents = 0;
  for (const QChar c : whole)
    if (__builtin_mul_overflow(cents, 10, &cents) ||
        __builtin_sub_overflow(cents, c.unicode() - '0', &cents))
      return std::nullopt;
  for (int i = 0; i < 2; ++i) {
    // Missing decimals count as zeros: 12.5 gives 1250.
    const int d = i < frac.size() ? frac[i].unicode() - '0' : 0;
    if (__builtin_mul_overflow(cents, 10, &cents) || __builtin_sub_overflow(cents, d, &cents))
      return std::nullopt;
  }
  // The third decimal alone decides the rounding. 12.345 has reached -1234 here and goes to -1235,
  // which is returned as 1235.
  if (frac.size() > 2 && frac[2] >= QChar('5') && __builtin_sub_overflow(cents, 1, &cents))
    return std::nullopt;
  if (negative) return cents;
  // This magnitude has no positive counterpart in qint64, so negating it would overflow.
  if (cents == std::numeric_limits<qint64>::min()) return std::nullopt;
  return -cents;
}

std::optional<qint64> SqlAmountCents(QStringView text) {
  std::optional<qint64> cents = CentsOfText(text);
  // The common shape (no point, or two decimals) is exact as it stands; the rest asks the
  // rule, which refuses what could be meant otherwise.
  const qsizetype point = text.indexOf(QChar('.'));
  // 1.234 parses to 123 cents above, but its three decimals send it on to ReadAmount, which
  // refuses it as ambiguous. 0.125 takes the same way, is Exact and gives 13.
  if (cents && (point < 0 || TrimmedSize(text) - point - 1 == 2)) return cents;
  const TAmountRead r = ReadAmount(text.toString(), TAmountNotation::Sql);
  if (r.How != TValueRead::Exact) return std::nullopt;
  // Converts the rewritten text, not the original: 1e3 has become "1000" and gives 100000 cents.
  return CentsOfText(r.Sql);
}

QString CentsText(qint64 cents, QChar decimal, QChar group) {
  // Unsigned subtraction also gives the magnitude of the smallest qint64, where -cents would
  // overflow.
  const quint64 magnitude =
      cents < 0 ? 0ULL - static_cast<quint64>(cents) : static_cast<quint64>(cents);
  QString whole = QString::number(magnitude / 100);
  // Works from the right, so an insertion does not shift the positions still to come: 1234567 gets
  // its signs at 4, then at 1.
  if (!group.isNull())
    for (qsizetype i = whole.size() - 3; i > 0; i -= 3) whole.insert(i, group);
  const quint64 c = magnitude % 100;
  // The sign comes from cents, not from the whole part, which is 0 for -5 cents (-0.05).
  QString r = cents < 0 ? QStringLiteral("-") : QString();
  r += whole;
  r += decimal;
  r += QChar('0' + static_cast<int>(c / 10));
  r += QChar('0' + static_cast<int>(c % 10));
  return r;
}

std::optional<qint64> ScaledToCents(qint64 value, int scale) {
  qint64 r = value;
  // Drops decimals beyond the second only while they are zero: 1234500 at scale -4 becomes 12345,
  // but 1234501 is refused.
  for (int s = scale; s < -2; ++s) {
    if (r % 10 != 0) return std::nullopt;
    r /= 10;
  }
  // Scale 0 multiplies twice, so 5 becomes 500. After the division loop has run, this one starts
  // at -2 and does nothing.
  for (int s = std::max(scale, -2); s > -2; --s)
    if (__builtin_mul_overflow(r, 10, &r)) return std::nullopt;
  return r;
}

std::optional<QString> FormatDecimalText(const QString& pattern, QStringView text,
                                         const TFW_FormatInfo& f) {
  while (!text.isEmpty() && text.front() == QChar(' ')) text = text.mid(1);
  while (!text.isEmpty() && text.back() == QChar(' ')) text.chop(1);
  bool negative = false;
  if (!text.isEmpty() && (text.front() == QChar('-') || text.front() == QChar('+'))) {
    negative = text.front() == QChar('-');
    text = text.mid(1);
  }
  const qsizetype at = text.indexOf(QChar('.'));
  const QStringView whole = at < 0 ? text : text.left(at);
  const QStringView frac = at < 0 ? QStringView() : text.mid(at + 1);
  if ((whole.isEmpty() && frac.isEmpty()) || !AllDigits(whole) || !AllDigits(frac))
    return std::nullopt;
  // The point travels as a position: 1234.5 is passed as the digits 12345 with 4 of them before
  // the point.
  return FormatDigits(pattern, negative, whole.toString() + frac.toString(), whole.size(), f);
}

}  // namespace kavrel

// Overwrites *sql in every case, leaving it empty when the text is blank or refused, so check the
// result before using it. sql must not be null.
TValueRead ReadLocalNumber(const QString& s, QString* sql) {
  kavrel::TAmountRead r = kavrel::ReadAmount(s, kavrel::TAmountNotation::Local);
  *sql = std::move(r.Sql);
  return r.How;
}

// Differs from ReadLocalNumber only in the result: 1234,56 is Reread here and Exact there, and
// *sql is 1234.56 either way.
TValueRead ReadSqlNumber(const QString& s, QString* sql) {
  kavrel::TAmountRead r = kavrel::ReadAmount(s, kavrel::TAmountNotation::Sql);
  *sql = std::move(r.Sql);
  return r.How;
}
