#include "app/counttext.h"

namespace kavrel {

QString CountText(qint64 n, const QString& one, const QString& few, const QString& many) {
  const qint64 last = n % 10;
  const qint64 lastTwo = n % 100;
  const bool single = last == 1 && lastTwo != 11;
  const bool some = last >= 2 && last <= 4 && (lastTwo < 12 || lastTwo > 14);
  return QString::number(n) + QLatin1Char(' ') + (single ? one : some ? few : many);
}

QString ErrorsText(qint64 n) {
  return CountText(n, QStringLiteral("greška"), QStringLiteral("greške"),
                   QStringLiteral("grešaka"));
}

QString WarningsText(qint64 n) {
  return CountText(n, QStringLiteral("upozorenje"), QStringLiteral("upozorenja"),
                   QStringLiteral("upozorenja"));
}

}  // namespace kavrel
