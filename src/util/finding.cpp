#include "util/finding.h"

#include <QStringList>

namespace kavrel {

QString SeverityWord(Severity level) {
  return level == Severity::Error ? QStringLiteral("GREŠKA") : QStringLiteral("UPOZORENJE");
}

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

}  // namespace kavrel
