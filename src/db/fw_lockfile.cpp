#include "db/fw_lockfile.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>

namespace kavrel {

namespace {

// A lock file older than this that nobody holds is a leftover and is cleared. A live
// holder's file is never cleared, however old: the system lock on it stops the removal.
// Younger files are left alone, so that a lock being taken this very moment (its file made,
// its system lock not yet on it) is not taken from under its holder.
constexpr int kLeftoverAfterMs = 10000;

QString Shown(const QString& path) { return QDir::toNativeSeparators(path); }

QString NotAFile(const QString& path) {
  return QStringLiteral(
             "Datoteka zaključavanja %1 nije obična datoteka (mapa, cijev ili "
             "poveznica); maknite je pa pokušajte ponovo.")
      .arg(Shown(path));
}

QString InUse(const QString& path) {
  return QStringLiteral("Datoteka zaključavanja %1 drži drugo pokretanje programa.")
      .arg(Shown(path));
}

QString CannotMake(const QString& path, QLockFile::LockError error) {
  return QStringLiteral("Datoteka zaključavanja %1 ne može se napraviti: %2")
      .arg(Shown(path), error == QLockFile::PermissionError
                            ? QStringLiteral("nema dopuštenja za pisanje u mapu.")
                            : QStringLiteral("mapa ne postoji ili je disk pun."));
}

// Whatever stands at the path and is no regular file. A link is refused even when it
// points to a file: the lock would guard the link's target, not this name.
bool InTheWay(const QString& path) {
  const QFileInfo at(path);
  return at.isSymLink() || (at.exists() && !at.isFile());
}

std::unique_ptr<QLockFile> NewLock(const QString& path) {
  auto lock = std::make_unique<QLockFile>(path);
  lock->setStaleLockTime(kLeftoverAfterMs);
  return lock;
}

void Set(QString* error, const QString& text) {
  if (error) *error = text;
}

}  // namespace

LockFile::LockFile() = default;

LockFile::~LockFile() { Release(); }

LockFile::Outcome LockFile::Acquire(const QString& path, QString* error) {
  if (Held() && path_ == path) return Outcome::Locked;
  Release();
  if (InTheWay(path)) {
    Set(error, NotAFile(path));
    return Outcome::Unusable;
  }
  std::unique_ptr<QLockFile> lock = NewLock(path);
  if (lock->tryLock(0)) {
    lock_ = std::move(lock);
    path_ = path;
    return Outcome::Locked;
  }
  if (lock->error() == QLockFile::LockFailedError) {
    // Something put in the way between the look above and the lock.
    if (InTheWay(path)) {
      Set(error, NotAFile(path));
      return Outcome::Unusable;
    }
    Set(error, InUse(path));
    return Outcome::HeldByOther;
  }
  Set(error, CannotMake(path, lock->error()));
  return Outcome::Unusable;
}

void LockFile::Release() {
  if (!lock_) return;
  lock_->unlock();
  lock_.reset();
  path_.clear();
}

bool LockFile::HeldByOther(const QString& path) {
  const QFileInfo at(path);
  if (at.isSymLink() || !at.isFile()) return false;
  std::unique_ptr<QLockFile> probe = NewLock(path);
  if (probe->tryLock(0)) {
    probe->unlock();
    return false;
  }
  return probe->error() == QLockFile::LockFailedError;
}

}  // namespace kavrel
