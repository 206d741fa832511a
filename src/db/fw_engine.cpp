/*
 * Keeps the Firebird client from shutting down on a signal, turns its error texts into Croatian
 * sentences, and picks a database folder whose path the client can read. Errors are recognised by
 * substrings of the message, not by status codes. A full disk travels apart from the sentences:
 * NoteEngineError stores a folder and TakeEngineDiskFull hands it out, both under one mutex, so
 * the two may run on different threads.
 */
#include "db/fw_engine.h"

#include <ibase.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <utility>

#include "platform/fileidentity.h"

namespace kavrel {

namespace {

// Asked before every shutdown of the engine: one for a signal is refused (non-zero).
QMutex g_diskFullMutex;
// Guarded by g_diskFullMutex; empty means nothing is waiting to be taken.
QString g_diskFull;

// The file an engine message names (file "..."); empty when it names none.
QString FileNamed(const QString& engineText) {
  // Takes the first quoted name only, even when the text names several files.
  static const QRegularExpression file(QStringLiteral("file \"([^\"]+)\""));
  const QRegularExpressionMatch m = file.match(engineText);
  return m.hasMatch() ? m.captured(1) : QString();
}

QString FolderNamed(const QString& engineText) {
  const QString file = FileNamed(engineText);
  return file.isEmpty() ? file : QDir::toNativeSeparators(QFileInfo(file).absolutePath());
}

// Other reasons return 0, so a shutdown not caused by a signal still goes ahead.
int RefuseSignalShutdown(const int reason, const int, void*) {
  return reason == fb_shutrsn_signal ? 1 : 0;
}

}  // namespace

void KeepEngineFromSignals() {
  // The static initialiser runs once, so repeated calls do not register the callback again.
  static const bool registered = [] {
    ISC_STATUS_ARRAY status{};
    fb_shutdown_callback(status, RefuseSignalShutdown, fb_shut_confirmation, nullptr);
    return status[1] == 0;
  }();
  (void)registered;
}

QString CauseInCroatian(const QString& engineText) {
  const QString shown = EngineErrorInCroatian(engineText);
  return shown.isEmpty() ? QString() : QLatin1Char(' ') + shown;
}

// For example, a text with file "/data/x.fdb", "Error while trying to open file" and "No such file
// or directory" gives "Datoteka baze projekta /data/x.fdb ne može se otvoriti (mapa ili datoteka
// ne postoji)."
QString EngineErrorInCroatian(const QString& engineText) {
  // The engine's words (as fb_interpret and the Qt driver give them) and what they mean
  // for the user; the first that occurs wins. %1: " folder", %2: " file" the engine names,
  // %3: the system's reason in brackets.
  static const struct {
    const char* English;
    const char* Croatian;
  } kTable[] = {
      {"Cannot transliterate character between character sets",
       "Tekst sadrži znak koji skup znakova baze projekta ne može spremiti (postavka "
       "DefaultCharacterSet); promijenite taj znak ili postavite DefaultCharacterSet=UTF8."},
      {"read-only database",
       "Baza projekta je samo za čitanje: mapa podataka ili datoteka baze nema prava pisanja."},
      {"database or file is read only",
       "Baza projekta je samo za čitanje: mapa podataka ili datoteka baze nema prava pisanja."},
      {"lock conflict",
       "Bazu projekta upravo mijenja drugo pokretanje programa (sukob zaključavanja); "
       "pokušajte ponovo kad ono završi."},
      {"No space left on device",
       "Disk s mapom podataka%1 je pun: oslobodite prostor pa pokrenite obradu ponovo."},
      {"Writing canceled",
       "Disk s mapom podataka%1 je pun: oslobodite prostor pa pokrenite obradu ponovo."},
      {"Error while trying to create file", "Datoteka baze projekta%2 ne može se napraviti%3."},
      {"Error while trying to open file", "Datoteka baze projekta%2 ne može se otvoriti%3."},
      {"Permission denied", "Nema prava pristupa bazi projekta ili mapi podataka%1."},
      {"connection shutdown", "Rad baze projekta je prekinut (program se zatvara)."},
  };
  // The system's reason the engine passes on, as the user reads it.
  static const struct {
    const char* English;
    const char* Croatian;
  } kCauses[] = {
      {"File exists", " (datoteka već postoji)"},
      {"No such file or directory", " (mapa ili datoteka ne postoji)"},
      {"Permission denied", " (nema prava pisanja)"},
      {"Is a directory", " (na tom mjestu je mapa)"},
      {"Read-only file system", " (disk je samo za čitanje)"},
  };
  // Row order matters: a create error that also says "No space left on device" must reach the
  // full-disk row first, and an open error with "Permission denied" keeps the file name and takes
  // its reason from kCauses.
  for (const auto& e : kTable) {
    if (!engineText.contains(QLatin1String(e.English), Qt::CaseInsensitive)) continue;
    QString text = QString::fromUtf8(e.Croatian);
    const QString file = FileNamed(engineText);
    const QString folder =
        file.isEmpty() ? QString() : QDir::toNativeSeparators(QFileInfo(file).absolutePath());
    QString cause;
    for (const auto& c : kCauses)
      if (engineText.contains(QLatin1String(c.English), Qt::CaseInsensitive)) {
        cause = QString::fromUtf8(c.Croatian);
        break;
      }
    // The blank comes with the value, so an unnamed file or folder leaves no gap in the sentence.
    auto spaced = [](const QString& v) { return v.isEmpty() ? v : QLatin1Char(' ') + v; };
    text.replace(QLatin1String("%1"), spaced(folder));
    text.replace(QLatin1String("%2"), spaced(QDir::toNativeSeparators(file)));
    text.replace(QLatin1String("%3"), cause);
    return text;
  }
  return QString();
}

void NoteEngineError(const QString& engineText) {
  if (!engineText.contains(QLatin1String("No space left on device"), Qt::CaseInsensitive)) return;
  const QMutexLocker lock(&g_diskFullMutex);
  g_diskFull = FolderNamed(engineText);
}

QString TakeEngineDiskFull() {
  const QMutexLocker lock(&g_diskFullMutex);
  // Reading and clearing under one lock hands each note out once and loses none written in
  // between.
  return std::exchange(g_diskFull, QString());
}

QString DatabaseFolderFor(const QString& folder) {
#ifdef Q_OS_WIN
  return folder;  // "C:" is a drive there, and the engine knows it
#else
  if (!folder.contains(QLatin1Char(':'))) return folder;
  // The name depends only on the folder's text (the first 16 hex digits of its SHA-1), so a later
  // run with the same spelling finds the same databases.
  const QString own = UserTempFolder(
      QStringLiteral("kavrel-db-") +
      QString::fromLatin1(
          QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha1).toHex().left(16)));
  // A temporary path with its own colon would be misread just the same, so the given folder is
  // kept.
  if (own.isEmpty() || own.contains(QLatin1Char(':'))) return folder;
  return own + QLatin1Char('/');
#endif
}

}  // namespace kavrel
