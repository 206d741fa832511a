// Project databases: opening with the identity check, closing, the lock file, and the one
// database a run works on.
#include "db/fw_project.h"

#include <QFile>
#include <QFileInfo>

#include "db/fw_query.h"
#include "db/fw_sql.h"
#include "util/fw_error.h"

namespace {

using kavrel::LockFile;
using kavrel::StepResult;

const QString kNotProject = QStringLiteral("This is not OPZ-STAT-1 project!");
const QString kAppName = QStringLiteral("OPZ-STAT-1");

QString LockPath(const QString& dbPath) { return dbPath + QStringLiteral(".$"); }

QString HeldByAnotherRun(const QString& dbPath) {
  return QStringLiteral(
             "Baza projekta je otvorena u drugom pokretanju programa "
             "(the project database is in use by another running copy): ") +
         dbPath;
}

// Takes the lock of dbPath for the run, or keeps it when the run holds it already; a lock
// the run held on another database is let go. False with the reason in error.
bool HoldLock(TFW_Framework& fw, const QString& dbPath, QString* error) {
  QString why;
  switch (fw.Lock.Acquire(LockPath(dbPath), &why)) {
    case LockFile::Outcome::Locked:
      return true;
    case LockFile::Outcome::HeldByOther:
      why = HeldByAnotherRun(dbPath);
      break;
    case LockFile::Outcome::Unusable:
      break;
  }
  if (error) *error = why;
  return false;
}

// The description CreateProject wrote; empty when it cannot be read.
QString DatabaseStamp(TFW_Connection& c) {
  TFW_Query q(c);
  if (!q.Open(QStringLiteral("select rdb$description from rdb$database"), nullptr) || q.Eof())
    return QString();
  const QVariant v = q.Value(0);
  return v.typeId() == QMetaType::QByteArray ? QString::fromUtf8(v.toByteArray()) : v.toString();
}

}  // namespace

void LeaveProject(TFW_Framework& fw) {
  fw.Connection.Disconnect();
  fw.Connection.Database.clear();
  fw.Info.ProjectFile.clear();
}

bool OpenProject(TFW_Framework& fw, const QString& fileName, QString* error) {
  LeaveProject(fw);
  const QString path = fw.Info.DbFolder + fileName;
  // The lock comes first: a database another run holds is not ours to read, and between a
  // check and a connect without it that run could replace the file.
  if (!HoldLock(fw, path, error)) return false;
  auto refuse = [&fw, error](const QString& why) {
    if (error) *error = why;
    fw.Connection.Disconnect();
    fw.Connection.Database.clear();
    fw.Lock.Release();
    return false;
  };
  fw.Connection.Database = path;
  if (!fw.Connection.Connect(nullptr)) return refuse(kNotProject);
  {
    TFW_Query q(fw.Connection);
    if (!OpenSql(fw, q, QStringLiteral("select * from fw_systbl"))) {
      // A Firebird database of another program; it is not left open.
      q.Close();
      refuse(kNotProject);
      throw TKavrelError(kNotProject);
    }
    const bool ours = !q.Eof() && q.Record().indexOf(QStringLiteral("APP_NAME")) >= 0 &&
                      q.Text(QStringLiteral("APP_NAME")) == kAppName;
    q.Close();
    if (!ours) return refuse(kNotProject);
  }
  if (path == fw.CreatedProjectFile && DatabaseStamp(fw.Connection) != fw.CreatedProjectStamp)
    return refuse(QStringLiteral("Baza projekta %1 nije ona koju je napravio ovaj rad programa: "
                                 "zamijenilo ju je drugo pokretanje. Pokrenite obradu ponovo.")
                      .arg(path));
  fw.Info.ProjectFile = path;
  UpgradeSystemTables(fw);
  return true;
}

void CloseProject(TFW_Framework& fw) {
  LeaveProject(fw);
  fw.Lock.Release();
}

bool ProjectLockHeldByOther(const QString& dbPath) {
  return LockFile::HeldByOther(LockPath(dbPath));
}

bool LockProjectFile(TFW_Framework& fw, const QString& path, bool keepOpen, QString* error) {
  if (keepOpen) return HoldLock(fw, path, error);
  // Only whether the lock file could serve: one that someone holds does already.
  LockFile probe;
  QString why;
  switch (probe.Acquire(LockPath(path), &why)) {
    case LockFile::Outcome::Locked:
      probe.Release();
      return true;
    case LockFile::Outcome::HeldByOther:
      return true;
    case LockFile::Outcome::Unusable:
      break;
  }
  if (error) *error = why;
  return false;
}

bool UnlockProjectFile(TFW_Framework& fw, const QString& path) {
  fw.Lock.Release();
  if (path.isEmpty()) return true;
  const QString lock = LockPath(path);
  if (!QFileInfo::exists(lock) && !QFileInfo(lock).isSymLink()) return true;
  // A lock file that another run holds is its marker, not ours to remove; ours goes only
  // under its lock, so that nobody takes a lock on a file about to vanish.
  LockFile stale;
  QString why;
  switch (stale.Acquire(lock, &why)) {
    case LockFile::Outcome::Locked:
      stale.Release();
      return true;
    case LockFile::Outcome::HeldByOther:
      return true;
    case LockFile::Outcome::Unusable:
      break;
  }
  fw.ShowError(QStringLiteral("EInOutError error raised when deleting file, with message : ") +
               why);
  return false;
}

StepResult ClaimProjectDatabase(TFW_Framework& fw, const QString& dbFileName) {
  const QString file = fw.Info.DbFolder + dbFileName;
  LeaveProject(fw);
  QString why;
  if (!HoldLock(fw, file, &why)) return StepResult::Failed(why);
  // Every run begins without a project database; the DB write makes a new one.
  if (QFileInfo::exists(file) && !QFile::remove(file))
    return StepResult::Failed(
        QStringLiteral("Stara baza projekta %1 ne može se obrisati.").arg(file));
  return StepResult::Done();
}

StepResult NewProjectDatabase(TFW_Framework& fw, const QString& dbFileName) {
  const QString file = fw.Info.DbFolder + dbFileName;
  auto fail = [&fw](const QString& why, bool shown) {
    if (!shown) fw.ShowError(why);
    CloseProject(fw);
    return StepResult::Failed(why);
  };
  // The file is replaced under the run's lock: a database another running copy holds stays
  // as it is, and no other copy can take this one between its deletion and its new open.
  QString why;
  if (!HoldLock(fw, file, &why)) {
    LeaveProject(fw);
    fw.ShowError(why);
    return StepResult::Failed(why);
  }
  LeaveProject(fw);
  if (QFileInfo::exists(file)) QFile::remove(file);
  if (!CreateProject(fw, file, QStringLiteral("OPZ"), &why)) return fail(why, true);
  // The name is used as given: on a case-sensitive file system an upper-cased name would
  // be another file.
  if (!OpenProject(fw, dbFileName, &why)) return fail(why, false);
  return StepResult::Done();
}

bool OpenProjectDatabase(TFW_Framework& fw, const QString& dbFileName) {
  QString e;
  if (OpenProject(fw, dbFileName, &e)) return true;
  fw.ShowError(e);
  return false;
}

bool ReconnectProject(TFW_Framework& fw, const QString& dbFileName) {
  return OpenProjectDatabase(fw, dbFileName);
}
