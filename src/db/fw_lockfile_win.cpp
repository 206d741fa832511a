// The lock file on Windows: a file opened with no sharing is held against every other
// opener. Not built on the Linux machines; kept beside the POSIX one so that a Windows
// build changes nothing else in the database layer.
#include <windows.h>

#include <QDir>

#include "db/fw_lockfile.h"

namespace kavrel {

namespace {

HANDLE AsHandle(int fd) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd)); }

QString NotAFile(const QString& path) {
  return QStringLiteral(
             "Datoteka zaključavanja %1 nije obična datoteka (mapa ili "
             "poveznica); maknite je pa pokušajte ponovo.")
      .arg(QDir::toNativeSeparators(path));
}

QString InUse(const QString& path) {
  return QStringLiteral("Datoteka zaključavanja %1 drži drugo pokretanje programa.")
      .arg(QDir::toNativeSeparators(path));
}

}  // namespace

LockFile::~LockFile() { Release(true); }

LockFile::Outcome LockFile::Acquire(const QString& path, QString* error) {
  if (Held() && path_ == path) return Outcome::Locked;
  Release(true);
  const std::wstring name = QDir::toNativeSeparators(path).toStdWString();
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
    if (error) *error = NotAFile(path);
    return Outcome::Unusable;
  }
  // DELETE access lets Release remove the file while it is still held.
  const HANDLE h = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD err = GetLastError();
    if (err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION) {
      if (error) *error = InUse(path);
      return Outcome::HeldByOther;
    }
    if (error)
      *error = QStringLiteral("Datoteka zaključavanja %1 ne može se otvoriti (greška %2).")
                   .arg(QDir::toNativeSeparators(path))
                   .arg(err);
    return Outcome::Unusable;
  }
  fd_ = static_cast<int>(reinterpret_cast<intptr_t>(h));
  path_ = path;
  return Outcome::Locked;
}

void LockFile::Release(bool removeFile) {
  if (fd_ < 0) return;
  const HANDLE h = AsHandle(fd_);
  if (removeFile) {
    FILE_DISPOSITION_INFO disposition{TRUE};
    SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition);
  }
  CloseHandle(h);
  fd_ = -1;
  path_.clear();
}

bool LockFile::HeldByOther(const QString& path) {
  const std::wstring name = QDir::toNativeSeparators(path).toStdWString();
  const HANDLE h = CreateFileW(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    CloseHandle(h);
    return false;
  }
  return GetLastError() == ERROR_SHARING_VIOLATION;
}

}  // namespace kavrel
