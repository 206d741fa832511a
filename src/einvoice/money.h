// Amounts and dates of e-invoices and bank statements, kept exact: an amount is a whole number
// of cents (never a double), a date a QDate read from ISO text.
#pragma once

#include <QDate>
#include <QString>
#include <QStringView>
#include <QtGlobal>

namespace kavrel::einv {

// Decimal text as XML writes it ("1234.5", "-0.07", "+12"); false for anything else (a comma,
// grouping, an exponent, more than 15 digits before the point). More than two decimals are
// rounded half away from zero and *rounded is set (when given) unless they were zeros.
bool ParseCents(QStringView text, qint64* cents, bool* rounded = nullptr);
// An amount as a person types it in a sheet: "1.234,56", "1234,56", "1234.56", "1 234,56".
// A lone separator followed by exactly three digits is read as grouping only when another
// separator follows ("1.234,5"); alone ("1.234") it is refused as ambiguous.
bool ParseTypedCents(QStringView text, qint64* cents);
// Cents as SQL writes them: "-1234.50".
QString CentsText(qint64 cents);
// Cents as the user reads them: "1.234,50".
QString CentsLocal(qint64 cents);
// "2024-03-31", also with a time or zone after it ("2024-03-31T10:00:00+01:00"); an invalid
// QDate for anything else.
QDate ParseIsoDate(QStringView text);
// "31.3.2024" or "2024-03-31".
QDate ParseTypedDate(QStringView text);
QString DateLocal(const QDate& d);  // "31.03.2024."

}  // namespace kavrel::einv
