// The lock file on POSIX systems: flock on a regular file, opened without waiting.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstring>

#include "db/fw_lockfile.h"

namespace kavrel {

namespace {

// O_NONBLOCK: a pipe at the path must not hold the open up waiting for a writer.
// O_NOFOLLOW: a link could point anywhere; it is refused like any other non-file.
constexpr int kOpenFlags = O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW;

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

QString Native(const QString& path) { return QFile::decodeName(QFile::encodeName(path)); }

QString NotAFile(const QString& path) {
  return QStringLiteral(
             "Datoteka zaključavanja %1 nije obična datoteka (mapa, cijev ili "
             "poveznica); maknite je pa pokušajte ponovo.")
      .arg(Native(path));
}

QString CannotOpen(const QString& path, int err) {
  return QStringLiteral("Datoteka zaključavanja %1 ne može se otvoriti: %2")
      .arg(Native(path), QString::fromLocal8Bit(std::strerror(err)));
}

QString InUse(const QString& path) {
  return QStringLiteral("Datoteka zaključavanja %1 drži drugo pokretanje programa.")
      .arg(Native(path));
}

void Set(QString* error, const QString& text) {
  if (error) *error = text;
}

}  // namespace

LockFile::~LockFile() { Release(true); }

LockFile::Outcome LockFile::Acquire(const QString& path, QString* error) {
  if (Held() && path_ == path) return Outcome::Locked;
  Release(true);
  const QByteArray name = QFile::encodeName(path);
  // A few rounds at most: each repeat means another holder removed the file between our
  // open and our lock, which ends as soon as one of us has it.
  for (int round = 0; round < 8; ++round) {
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | kOpenFlags, 0644);
    if (fd < 0) {
      const int err = errno;
      if (err == EISDIR || err == ELOOP || err == ENXIO) {
        Set(error, NotAFile(path));
      } else {
        Set(error, CannotOpen(path, err));
      }
      return Outcome::Unusable;
    }
    struct stat held {};
    if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
      ::close(fd);
      Set(error, NotAFile(path));
      return Outcome::Unusable;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int err = errno;
      ::close(fd);
      if (err == EWOULDBLOCK) {
        Set(error, InUse(path));
        return Outcome::HeldByOther;
      }
      Set(error, CannotOpen(path, err));
      return Outcome::Unusable;
    }
    struct stat now {};
    if (::lstat(name.constData(), &now) == 0 && SameFile(held, now)) {
      fd_ = fd;
      path_ = path;
      return Outcome::Locked;
    }
    ::close(fd);  // removed or replaced under us: the lock guards nothing
  }
  Set(error, InUse(path));
  return Outcome::HeldByOther;
}

void LockFile::Release(bool removeFile) {
  if (fd_ < 0) return;
  if (removeFile) {
    // Only the file we hold: one put in its place by someone else stays.
    const QByteArray name = QFile::encodeName(path_);
    struct stat held {
    }, now{};
    if (::fstat(fd_, &held) == 0 && ::lstat(name.constData(), &now) == 0 && SameFile(held, now))
      ::unlink(name.constData());
  }
  ::close(fd_);
  fd_ = -1;
  path_.clear();
}

bool LockFile::HeldByOther(const QString& path) {
  const QByteArray name = QFile::encodeName(path);
  const int fd = ::open(name.constData(), O_RDONLY | kOpenFlags);
  if (fd < 0) return false;
  struct stat st {};
  bool held = false;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
    held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  // A lock taken here for the test goes with the close.
  ::close(fd);
  return held;
}

}  // namespace kavrel
