#include "db/fw_rundatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSet>

#include "db/fw_project.h"
#include "platform/fileidentity.h"

namespace kavrel {

namespace {

QString LockPath(const QString& dbPath) { return dbPath + QStringLiteral(".$"); }

// Databases and lock files of runs that ended without removing theirs (a run killed before
// its DB write leaves only the lock file). Each goes only under its own lock: a run that
// holds it is running. A folder with thousands of them is cleared over several runs, a
// second's worth each, so that no run waits long for its start.
void RemoveLeftovers(const QString& dbFolder) {
  constexpr qint64 kBudgetMs = 1000;
  // As the lock itself takes it: a younger lock file may be one being taken this moment.
  constexpr qint64 kLeftoverAfterMs = 10000;
  const QStringList names =
      QDir(dbFolder).entryList({RunDatabase::Prefix() + QStringLiteral("*.FDB"),
                                RunDatabase::Prefix() + QStringLiteral("*.FDB.$")},
                               QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
  const QSet<QString> listed(names.cbegin(), names.cend());
  QSet<QString> seen;
  QElapsedTimer clock;
  clock.start();
  for (const QString& name : names) {
    const QString db = dbFolder + (name.endsWith(QLatin1Char('$')) ? name.chopped(2) : name);
    if (seen.contains(db)) continue;
    seen.insert(db);
    // The quick test first; a database without its lock file, or a system without the
    // quick test, the way every lock is taken.
    const LeftoverLock quick = RemoveUnheldLockFile(LockPath(db), kLeftoverAfterMs);
    if (quick == LeftoverLock::Removed) {
      if (listed.contains(db.mid(dbFolder.size()))) QFile::remove(db);
    } else if (quick == LeftoverLock::Unknown) {
      LockFile lock;
      if (lock.Acquire(LockPath(db)) == LockFile::Outcome::Locked) {
        QFile::remove(db);
        lock.Release();  // removes the lock file too
      }
    }
    if (clock.elapsed() > kBudgetMs) break;
  }
}

}  // namespace

RunDatabase::RunDatabase(TFW_Framework& fw) : fw_(fw) {
  RemoveLeftovers(fw_.Info.DbFolder);
  QString why;
  // The process id keeps names of runs apart; the random part keeps them apart from a
  // killed run's leftover with the same id.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const QString name = Prefix() + QString::number(QCoreApplication::applicationPid()) +
                         QChar('_') + QString::number(QRandomGenerator::global()->generate(), 16) +
                         QStringLiteral(".FDB");
    const QString db = fw_.Info.DbFolder + name;
    if (!LockProjectFile(fw_, db, true, &why)) continue;
    if (QFile::exists(db)) {  // somebody's file without a lock: not ours to take
      fw_.Lock.Release();
      continue;
    }
    name_ = name;
    claimed_ = StepResult::Done();
    return;
  }
  claimed_ = StepResult::Failed(
      QStringLiteral("Baza projekta za ovaj rad ne može se zauzeti u mapi %1. %2")
          .arg(QDir::toNativeSeparators(fw_.Info.DbFolder), why));
}

RunDatabase::~RunDatabase() {
  if (name_.isEmpty()) return;
  const QString db = fw_.Info.DbFolder + name_;
  LeaveProject(fw_);
  // Removed under the lock, which the run may have let go already (CloseProject).
  if (fw_.Lock.Path() != LockPath(db) &&
      fw_.Lock.Acquire(LockPath(db)) != LockFile::Outcome::Locked)
    return;
  QFile::remove(db);
  fw_.Lock.Release();
}

}  // namespace kavrel
