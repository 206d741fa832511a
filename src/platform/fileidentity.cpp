#include "platform/fileidentity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#endif

namespace kavrel {

namespace {

// The path with its links resolved as far as they exist: a missing file keeps its name
// under its folder's canonical path.
QString ResolvedPath(const QString& path) {
  const QFileInfo fi(path);
  const QString canonical = fi.canonicalFilePath();
  if (!canonical.isEmpty()) return canonical;
  const QString folder = QFileInfo(fi.absolutePath()).canonicalFilePath();
  return QDir::cleanPath((folder.isEmpty() ? fi.absolutePath() : folder) + QLatin1Char('/') +
                         fi.fileName());
}

}  // namespace

bool SameFile(const QString& a, const QString& b) {
  if (a.isEmpty() || b.isEmpty()) return false;
#ifdef Q_OS_UNIX
  struct stat sa, sb;
  const bool hasA = ::stat(QFile::encodeName(a).constData(), &sa) == 0;
  const bool hasB = ::stat(QFile::encodeName(b).constData(), &sb) == 0;
  if (hasA && hasB) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  if (hasA != hasB) return false;
#endif
  const Qt::CaseSensitivity cs =
#ifdef Q_OS_WIN
      Qt::CaseInsensitive;
#else
      Qt::CaseSensitive;
#endif
  return ResolvedPath(a).compare(ResolvedPath(b), cs) == 0;
}

LeftoverLock RemoveUnheldLockFile(const QString& path, qint64 minAgeMs) {
#ifdef Q_OS_UNIX
  const QByteArray name = QFile::encodeName(path);
  struct stat st;
  if (::lstat(name.constData(), &st) != 0) return LeftoverLock::Unknown;
  if (!S_ISREG(st.st_mode)) return LeftoverLock::Kept;
  if ((qint64(std::time(nullptr)) - qint64(st.st_mtime)) * 1000 < minAgeMs)
    return LeftoverLock::Kept;
  const int fd = ::open(name.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return LeftoverLock::Kept;
  // Held by a live run: its lock stays. Not held: removed while this test holds it, so that
  // nobody takes it in between.
  const bool removed = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(name.constData()) == 0;
  ::close(fd);
  return removed ? LeftoverLock::Removed : LeftoverLock::Kept;
#else
  Q_UNUSED(path);
  Q_UNUSED(minAgeMs);
  return LeftoverLock::Unknown;
#endif
}

QString UserTempFolder(const QString& name) {
  const QString folder = QDir::tempPath() + QLatin1Char('/') + name;
#ifdef Q_OS_UNIX
  const QByteArray path = QFile::encodeName(folder);
  ::mkdir(path.constData(), 0700);
  struct stat st;
  // lstat: a link put there by someone else is not our folder.
  if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
    return QString();
  // Ours: for us alone (mkdir's mode passed through the umask).
  if ((st.st_mode & 0077) != 0 && ::chmod(path.constData(), 0700) != 0) return QString();
#else
  if (!QDir().mkpath(folder)) return QString();
#endif
  return folder;
}

}  // namespace kavrel
