#include "db/fw_readydb.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cstdio>

#include "db/fw_framework.h"
#include "db/fw_names.h"
#include "db/fw_project.h"
#include "db/fw_query.h"
#include "db/fw_sql.h"
#include "db/fw_tables.h"

namespace kavrel {

namespace {

// The version of what CreateDatabase makes (the system tables, their procedures and
// generator). Raise it whenever that changes: every ready database is then made again.
constexpr int kCreationVersion = 1;

const QString kPrefix = QStringLiteral("KAVREL_READY_");

// A ready database being made by a run that was killed: nobody renames it any more. One
// this old is not being made by anyone.
constexpr qint64 kHalfMadeAfterSecs = 600;

QString Description(TFW_Connection& c) {
  TFW_Query q(c);
  if (!q.Open(QStringLiteral("select rdb$description from rdb$database"), nullptr) || q.Eof())
    return QString();
  const QVariant v = q.Value(0);
  return v.typeId() == QMetaType::QByteArray ? QString::fromUtf8(v.toByteArray()) : v.toString();
}

QString StampOf(const TFW_Framework& fw, const QString& file) {
  std::unique_ptr<TFW_Connection> c = fw.NewConnection();
  c->Database = file;
  if (!c->Connect(nullptr)) return QString();
  QString stamp = Description(*c);
  c->Disconnect();
  return stamp;
}

void RemoveHalfMade(const QString& folder) {
  const QDateTime old = QDateTime::currentDateTimeUtc().addSecs(-kHalfMadeAfterSecs);
  const QFileInfoList files = QDir(folder).entryInfoList({kPrefix + QStringLiteral("*.tmp")},
                                                         QDir::Files | QDir::Hidden | QDir::System);
  for (const QFileInfo& f : files)
    if (f.lastModified().toUTC() < old) QFile::remove(f.filePath());
}

// Makes the ready database under a name of its own and renames it into place over any
// other file there (one with another stamp, or one a run beside this one made the same).
bool MakeReadyDatabase(TFW_Framework& fw, const DatabaseContents& contents, QString* error,
                       bool* shown) {
  const QString path = ReadyDatabasePath(fw, contents);
  RemoveHalfMade(fw.Info.DbFolder);
  const QString tmp = path + QChar('.') + QString::number(QCoreApplication::applicationPid()) +
                      QChar('_') + QString::number(QRandomGenerator::global()->generate(), 16) +
                      QStringLiteral(".tmp");
  QFile::remove(tmp);
  if (!CreateDatabase(fw, tmp, error)) {
    *shown = true;
    QFile::remove(tmp);
    return false;
  }
  std::unique_ptr<TFW_Connection> c = fw.NewConnection();
  c->Database = tmp;
  bool ok = c->Connect(error);
  if (ok && contents.Fill) ok = contents.Fill(*c, error);
  if (ok)
    ok = ExecSqlOn(*c,
                   QStringLiteral("COMMENT ON DATABASE IS ") +
                       kavrel::db::SingleQuoted(ReadyDatabaseStamp(fw, contents)),
                   error);
  c->Disconnect();
  // The rename replaces the name at once: a copy that runs meanwhile reads the old file or
  // this one, whole.
  if (ok && std::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(path).constData())) {
    ok = false;
    if (error) *error = QStringLiteral("Cannot rename %1 to %2").arg(tmp, path);
  }
  if (!ok) QFile::remove(tmp);
  return ok;
}

}  // namespace

QString ReadyDatabaseStamp(const TFW_Framework& fw, const DatabaseContents& contents) {
  return QStringLiteral("kavrel ready database %1; %2; %3; %4")
      .arg(QString::number(kCreationVersion), fw.Info.DefaultCharacterSet, fw.Info.User,
           contents.Version);
}

QString ReadyDatabasePath(const TFW_Framework& fw, const DatabaseContents& contents) {
  const QByteArray hash =
      QCryptographicHash::hash(ReadyDatabaseStamp(fw, contents).toUtf8(), QCryptographicHash::Sha1)
          .toHex()
          .left(16)
          .toUpper();
  return fw.Info.DbFolder + kPrefix + QString::fromLatin1(hash) + QStringLiteral(".FDB");
}

bool CopyReadyDatabase(TFW_Framework& fw, const QString& file, const DatabaseContents& contents,
                       QString* error, bool* shown) {
  *shown = false;
  const QString ready = ReadyDatabasePath(fw, contents);
  const QString stamp = ReadyDatabaseStamp(fw, contents);
  // The second round only after the ready database was made anew.
  for (int round = 0; round < 2; ++round) {
    if (round > 0 || !QFileInfo::exists(ready)) {
      if (!MakeReadyDatabase(fw, contents, error, shown)) return false;
    }
    if (QFile::copy(ready, file)) {
      // Written by a run of this user, read and written by the next one.
      QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
      if (StampOf(fw, file) == stamp) return true;
    }
    QFile::remove(file);
  }
  // No copy could be made there: made in place, statement by statement, so that the engine
  // names what stands in the way.
  if (!CreateDatabase(fw, file, error)) {
    *shown = true;
    return false;
  }
  bool ok = true;
  if (contents.Fill) {
    std::unique_ptr<TFW_Connection> c = fw.NewConnection();
    c->Database = file;
    ok = c->Connect(error) && contents.Fill(*c, error);
    c->Disconnect();
  }
  if (!ok) QFile::remove(file);
  return ok;
}

}  // namespace kavrel
