#include "util/fw_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUuid>

#include "platform/platform.h"
#include "platform/stopsignal.h"

namespace {

// What the user reads when a signal came before a finished file was put in place.
QString StoppedText(const QString& path) {
  return QStringLiteral("Prekinuto (%1): datoteka %2 nije zapisana.")
      .arg(kavrel::StopSignalName(), path);
}

// The system's reason a write failed, as the user reads it; one not in the table as given.
QString Reason(const QString& system) {
  static const struct {
    const char* English;
    const char* Croatian;
  } kReasons[] = {
      {"No space left on device", "disk je pun"},
      {"Disk quota exceeded", "prekoračena je kvota diska"},
      {"Permission denied", "nema prava pisanja"},
      {"Read-only file system", "disk je samo za čitanje"},
      {"No such file or directory", "mapa ne postoji"},
  };
  for (const auto& r : kReasons)
    if (system.contains(QLatin1String(r.English), Qt::CaseInsensitive))
      return QString::fromUtf8(r.Croatian);
  return system;
}

}  // namespace

bool OutputTargetUsable(const QString& path, QString* error) {
  // QFileInfo follows links: a link to /dev/null is a device here, a dangling link is
  // missing (and becomes a regular file, as any new name does).
  const QFileInfo fi(path);
  if (!fi.exists() || fi.isFile()) return true;
  if (error) {
    const QString what = fi.isDir() ? QStringLiteral("mapa") : QStringLiteral("uređaj ili cijev");
    *error = QStringLiteral(
                 "Ne mogu pisati datoteku %1: to nije obična datoteka nego %2; "
                 "izaberite drugo ime.")
                 .arg(path, what);
  }
  return false;
}

bool WriteFileAtomic(const QString& path, const std::function<bool(QIODevice&, QString*)>& writer,
                     QString* error) {
  if (!OutputTargetUsable(path, error)) return false;
  QSaveFile f(path);
  // QSaveFile falls back to writing in place when it cannot make a temporary file; we
  // would rather fail than risk a half-written report.
  f.setDirectWriteFallback(false);
  if (!f.open(QIODevice::WriteOnly)) {
    if (error)
      *error = QStringLiteral("Ne mogu pisati datoteku %1: %2").arg(path, Reason(f.errorString()));
    return false;
  }
  QString why;
  if (!writer(f, &why)) {
    f.cancelWriting();
    if (error)
      *error =
          why.isEmpty()
              ? QStringLiteral("Ne mogu pisati datoteku %1: %2").arg(path, Reason(f.errorString()))
              : why;
    return false;
  }
  // QSaveFile::commit() flushes its buffer on close and forgets a failure there: on a full
  // disk the cut temporary file would replace the old one. The last write is flushed here,
  // where a failure can still abandon the file.
  if (!f.flush()) {
    const QString why = Reason(f.errorString());
    f.cancelWriting();
    if (error) *error = QStringLiteral("Ne mogu pisati datoteku %1: %2").arg(path, why);
    return false;
  }
  bool committed = false;
  if (!kavrel::CommitUnlessStopped([&f, &committed] {
        committed = true;
        return f.commit();
      })) {
    if (!committed) {
      f.cancelWriting();
      if (error) *error = StoppedText(path);
    } else if (error) {
      *error = QStringLiteral("Ne mogu pisati datoteku %1: %2").arg(path, Reason(f.errorString()));
    }
    return false;
  }
  return true;
}

bool WriteFileAtomic(const QString& path, const QByteArray& data, QString* error) {
  return WriteFileAtomic(
      path, [&data](QIODevice& dev, QString*) { return dev.write(data) == data.size(); }, error);
}

QString TempNameBeside(const QString& path) {
  const QFileInfo fi(path);
  return fi.absolutePath() + QStringLiteral("/.") + fi.fileName() + QStringLiteral(".") +
         QUuid::createUuid().toString(QUuid::Id128).left(12) + QStringLiteral(".tmp");
}

bool CommitTempFile(const QString& tmp, const QString& path, QString* error) {
  if (!OutputTargetUsable(path, error)) {
    QFile::remove(tmp);
    return false;
  }
  // Replace the target in one step; QFile::rename refuses an existing target.
  QString why;
  bool tried = false;
  const bool ok = kavrel::CommitUnlessStopped([&] {
    tried = true;
    return kavrel::ReplaceFile(tmp, path, &why);
  });
  if (!ok) {
    QFile::remove(tmp);
    if (error)
      *error = tried ? QStringLiteral("Ne mogu spremiti datoteku %1: %2").arg(path, Reason(why))
                     : StoppedText(path);
    return false;
  }
  return true;
}

namespace kavrel {
bool FileUsable(const QString& path) {
  if (path.trimmed().isEmpty()) return false;
  const QFileInfo fi(path);
  return fi.exists() && fi.isFile() && fi.isReadable();
}
}  // namespace kavrel
