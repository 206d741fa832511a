// Amounts: the one rule by which a text amount is read, whatever its source, and money as
// whole cents from the database to the file, the screen and the paper.
//
// The rule (ReadAmount). Blanks around the text are dropped (a space, a no-break space, a thin
// or narrow no-break space). What is left is an optional sign (+ or -), digits with at most
// one decimal sign and grouping signs, and an optional exponent (1e3, 1,5E+15: what a
// spreadsheet shows of a large number) on a number without grouping:
//   - plain digits (1234, -5, +5) are read as they are, in either notation;
//   - a decimal comma (1234,56 5,5 ,5) and a point or blanks grouping thousands before it
//     (1.234,56 1 234,56 1.234.567) are the local notation;
//   - a decimal point (1234.56 5.5 .5) is the SQL notation of the XML file;
//   - a lone point or comma with one to three digits before it and exactly three after
//     (1.234 1,234 12,345) is refused as ambiguous: it may group thousands or be decimal;
//   - English grouping (1,234.56 1,234,567) is refused as ambiguous the same way;
//   - a decimal sign with no digit after it (5. 5,), groups that are not of three digits,
//     blanks with a point, letters, a currency mark (12,50 kn, 12 EUR, 12 €) are refused:
//     the amount is typed without its currency.
// Read in the notation of its source it is Exact; read in the other one it is Reread (the
// caller names it). Either way the value is the same number; the result is in SQL notation
// ("-1234.56", no sign for zero, "0.5" for ".5", the decimals as typed, an exponent spelled
// out). Whether it fits the form (AmountFitsForm) is the caller's to ask.
#pragma once

#include <QString>
#include <QStringView>
#include <optional>

#include "util/fw_utils.h"

namespace kavrel {

enum class TAmountNotation { Local, Sql };

// Why a text amount was refused.
enum class TAmountProblem { None, NotNumber, Ambiguous, EnglishGrouping, Currency };

struct TAmountRead {
  TValueRead How = TValueRead::Empty;
  QString Sql;  // empty unless Exact or Reread
  TAmountProblem Problem = TAmountProblem::None;
};

TAmountRead ReadAmount(const QString& s, TAmountNotation source);

// The largest amount the form's schema takes (15 digits, two of them decimals) in cents.
constexpr qint64 kMaxFormCents = 999'999'999'999'999LL;
inline bool AmountFitsForm(qint64 cents) {
  return cents >= -kMaxFormCents && cents <= kMaxFormCents;
}

// An amount in SQL notation ([+-]digits[.digits], decimal sign as given) in whole cents,
// rounded on its digits half away from zero; empty when it is not such a text or does not fit
// 64 bits.
std::optional<qint64> CentsOfText(QStringView text, QChar decimal = QChar('.'));
// A value as a dataset keeps it after the load (SQL notation), in cents: only what the rule
// reads as exact SQL notation (a value the load refused and kept as typed, 1.234 or 5., is
// none), rounded on its digits. Empty otherwise.
std::optional<qint64> SqlAmountCents(QStringView text);
// Whole cents as text: "-1234.56" with the given decimal sign, grouped by `group` when it is
// not null (1.234,56).
QString CentsText(qint64 cents, QChar decimal = QChar('.'), QChar group = QChar());
// A value the database hands back as an integer with a scale (value * 10^scale) in cents;
// empty when the scale has more than two decimals that are not zero or it does not fit.
std::optional<qint64> ScaledToCents(qint64 value, int scale);
// a + b, false on 64-bit overflow.
inline bool AddCents(qint64 a, qint64 b, qint64* sum) { return !__builtin_add_overflow(a, b, sum); }

// Exact decimal text (SQL notation, as CentsOfText reads) under a number pattern of
// FormatFloat ("0.00", "#,##0.00"), rounded on the digits; empty when the text is no such
// number.
std::optional<QString> FormatDecimalText(const QString& pattern, QStringView text,
                                         const TFW_FormatInfo& f);

}  // namespace kavrel
