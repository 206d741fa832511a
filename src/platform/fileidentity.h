// Whether two paths name one file, however they are spelled: through symbolic links, hard
// links, "..", "./" or a doubled slash. An output must never be the input it is made from.
#pragma once

#include <QString>

namespace kavrel {

// Both exist: the same device and file number (hard links included). Otherwise: the same
// path once the folder's links are resolved. Empty paths are never the same file.
bool SameFile(const QString& a, const QString& b);

// A folder of this user's own under the system's temporary folder (made with access for
// the user alone); empty when one of that name belongs to someone else or cannot be made.
QString UserTempFolder(const QString& name);

}  // namespace kavrel
