// The Croatian words for counts the user reads.
#pragma once

#include <QString>

namespace kavrel {

// "1 greška", "2 greške", "5 grešaka", "11 grešaka", "21 greška": the Croatian plural of a
// count, from the three forms.
QString CountText(qint64 n, const QString& one, const QString& few, const QString& many);
QString ErrorsText(qint64 n);    // "1 greška", "2 greške", "5 grešaka"
QString WarningsText(qint64 n);  // "1 upozorenje", "2 upozorenja", "5 upozorenja"

}  // namespace kavrel
