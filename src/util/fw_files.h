// Whole file or nothing: every file the program writes goes to a temporary file in the
// target folder and is renamed over the target only when it is complete.
//
// Only a regular file is ever replaced: a target that exists as anything else (a device
// such as /dev/null, a FIFO, a socket, a folder, or a link to one of them) is refused with
// a message, since the rename would put a regular file in its place. A link to a regular
// file is followed as before.
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <functional>

// Writes data to path atomically. On failure the old file (if any) is untouched, no
// temporary file is left, and error says why (with the path).
bool WriteFileAtomic(const QString& path, const QByteArray& data, QString* error);
// Same, with the content produced by a writer into the device; the writer returns false
// (and may fill error) to abandon the file.
bool WriteFileAtomic(const QString& path, const std::function<bool(QIODevice&, QString*)>& writer,
                     QString* error);
// True when path is missing or a regular file (or a link to one); otherwise false with
// error saying what stands there. Both writers above and CommitTempFile ask it first.
bool OutputTargetUsable(const QString& path, QString* error);
// For libraries that write by path: a fresh temporary name in the folder of path.
QString TempNameBeside(const QString& path);
// Renames tmp over path (replacing it); removes tmp on failure.
bool CommitTempFile(const QString& tmp, const QString& path, QString* error);

namespace kavrel {
// True when path names an existing, readable file (not a folder): the one test every
// command makes of a file the user named before reading it.
bool FileUsable(const QString& path);
}  // namespace kavrel
