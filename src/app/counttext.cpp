/*
 * Narrows the window's qint64 counts to int and leaves the wording to CountText.
 */
#include "app/counttext.h"

#include "util/finding.h"

namespace kavrel {

QString ErrorsText(qint64 n) { return CountText(static_cast<int>(n), Severity::Error); }

QString WarningsText(qint64 n) { return CountText(static_cast<int>(n), Severity::Warning); }

}  // namespace kavrel
