// Whether two paths name one file, however they are spelled: through symbolic links, hard
// links, "..", "./" or a doubled slash. An output must never be the input it is made from.
#pragma once

#include <QString>

namespace kavrel {

// Both exist: the same device and file number (hard links included). Otherwise: the same
// path once the folder's links are resolved. Empty paths are never the same file.
bool SameFile(const QString& a, const QString& b);

// Removes a lock file of a run that ended without removing it: a regular file older than
// minAgeMs that no process holds the system lock on (QLockFile's holders keep one).
// Younger files are kept, as a lock being taken this moment is not held yet. Fast: no lock
// file is made on the way, so thousands go in well under a second. Unknown: no such file,
// or no such test on this system (Windows); the caller takes the lock the usual way.
enum class LeftoverLock { Removed, Kept, Unknown };
LeftoverLock RemoveUnheldLockFile(const QString& path, qint64 minAgeMs);

// A folder of this user's own under the system's temporary folder (made with access for
// the user alone); empty when one of that name belongs to someone else or cannot be made.
QString UserTempFolder(const QString& name);

}  // namespace kavrel
