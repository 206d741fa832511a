// The lock file that marks a project database as in use: "<database>.$" beside it, held for
// as long as this object holds it and removed when it lets go. Built on QLockFile, the same
// on every system: the file names the holder's process, and the system's own lock on the
// open file (flock, or a file opened without sharing on Windows) keeps anyone from removing
// it while it is held. A file that no running process holds any more (its process was
// killed, or an older version of the program left it) does not block: it is cleared and
// taken. Whatever stands at the path and is no regular file (a folder, a pipe, a link) is
// refused at once, never waited on.
#pragma once

#include <QString>
#include <memory>

class QLockFile;

namespace kavrel {

class LockFile {
 public:
  enum class Outcome {
    Locked,       // this object holds the lock
    HeldByOther,  // another holder (process or object) has it
    Unusable,     // the path cannot serve as a lock file; error says why
  };

  LockFile();
  ~LockFile();  // Release()
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;

  // Creates the file and takes the lock without waiting. Holding the lock of this path
  // already is Locked; a lock held on another path is released first (its file removed).
  // error: a Croatian sentence naming the path, for Unusable and HeldByOther.
  Outcome Acquire(const QString& path, QString* error = nullptr);
  // Lets the lock go and removes its file. Nothing held: nothing happens.
  void Release();
  bool Held() const { return lock_ != nullptr; }
  // The path held; empty when nothing is held.
  QString Path() const { return Held() ? path_ : QString(); }

  // Whether someone holds the lock of this path now. A missing file, or one that is no
  // regular file, is held by nobody; nothing is created, and a file nobody holds any more
  // is cleared on the way.
  static bool HeldByOther(const QString& path);

 private:
  QString path_;
  std::unique_ptr<QLockFile> lock_;
};

}  // namespace kavrel
