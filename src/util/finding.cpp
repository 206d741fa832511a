/*
 * Turns findings into Croatian text: one line for each finding, and counts with the noun in the
 * right form. FindingLine builds on SeverityWord, and CountsText joins two results of CountText;
 * CountOf supplies such counts from a list.
 */
#include "util/finding.h"

#include <QStringList>

namespace kavrel {

QString SeverityWord(Severity level) {
  return level == Severity::Error ? QStringLiteral("GREŠKA") : QStringLiteral("UPOZORENJE");
}

// Empty parts are left out with their separators. Place "Racuni, red 17", invoice 12, field "Iznos
// PDV-a" and value 1.234 give: GREŠKA Racuni, red 17, račun 12: Iznos PDV-a "1.234", then the
// problem and the fix.
QString FindingLine(const Finding& f) {
  QStringList where;
  for (const QString& s : {f.Place, f.Customer})
    if (!s.isEmpty()) where << s;
  if (!f.Invoice.isEmpty()) where << QStringLiteral("račun ") + f.Invoice;
  QString line = SeverityWord(f.Level);
  if (!where.isEmpty()) line += QStringLiteral(" ") + where.join(QStringLiteral(", "));
  line += QStringLiteral(": ");
  // Without a value there is nothing to quote: "Datum računa: nije upisan."
  if (!f.Value.isEmpty())
    line += (f.Field.isEmpty() ? QString() : f.Field + QStringLiteral(" ")) + QStringLiteral("\"") +
            f.Value + QStringLiteral("\" ");
  else if (!f.Field.isEmpty())
    line += f.Field + QStringLiteral(": ");
  line += f.Problem;
  if (!f.Fix.isEmpty()) line += QStringLiteral(" ") + f.Fix;
  return line;
}

int CountOf(const Findings& list, Severity level) {
  int n = 0;
  for (const Finding& f : list) n += f.Level == level ? 1 : 0;
  return n;
}

QString CountText(int n, Severity level) {
  // One form after 1, 21, 31 ..., another after 2-4, 22-24 ..., the genitive plural after the
  // rest; 11-14 end like the rest.
  const int last = n % 10;
  const int lastTwo = n % 100;
  // Needs the last two digits: 112 ends in 2 but takes the third form, while 122 takes the second.
  // Zero also takes the third.
  const bool teens = lastTwo >= 11 && lastTwo <= 14;
  int form = 2;
  if (last == 1 && !teens)
    form = 0;
  else if (last >= 2 && last <= 4 && !teens)
    form = 1;
  static const QString kError[] = {QStringLiteral("greška"), QStringLiteral("greške"),
                                   QStringLiteral("grešaka")};
  // The last two forms are the same word, kept twice so that form indexes both arrays.
  static const QString kWarning[] = {QStringLiteral("upozorenje"), QStringLiteral("upozorenja"),
                                     QStringLiteral("upozorenja")};
  const QString& noun = level == Severity::Error ? kError[form] : kWarning[form];
  return QString::number(n) + QLatin1Char(' ') + noun;
}

QString CountsText(int errors, int warnings) {
  return CountText(errors, Severity::Error) + QStringLiteral(", ") +
         CountText(warnings, Severity::Warning);
}

}  // namespace kavrel
