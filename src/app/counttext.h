// The Croatian words for counts the user reads in the window: the check's one renderer of
// plurals (kavrel::CountText in util/finding.h) under the names the window uses.
#pragma once

#include <QString>

namespace kavrel {

QString ErrorsText(qint64 n);    // "1 greška", "2 greške", "5 grešaka"
QString WarningsText(qint64 n);  // "1 upozorenje", "2 upozorenja", "5 upozorenja"

}  // namespace kavrel
