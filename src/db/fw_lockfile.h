// The lock file that marks a project database as in use: "<database>.$" beside it, held
// with an exclusive lock for as long as this object holds it. The only platform code of
// the database layer lives behind this class (fw_lockfile_posix.cpp: flock).
//
// Protocol, so that a lock is never held on a file that is no longer the one at the path:
// the file is removed only while its lock is held, and a lock taken on a file that was
// removed or replaced in the meantime is let go and taken again. Whatever stands at the
// path and is no regular file (a folder, a pipe, a link) is refused at once, never waited on.
#pragma once

#include <QString>

namespace kavrel {

class LockFile {
 public:
  enum class Outcome {
    Locked,       // this object holds the lock
    HeldByOther,  // another holder (process or object) has it
    Unusable,     // the path cannot serve as a lock file; error says why
  };

  LockFile() = default;
  ~LockFile();  // Release(true)
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;

  // Creates the file when missing and takes its lock without waiting. Holding the lock of
  // this path already is Locked; a lock held on another path is released first (its file
  // removed). error: a Croatian sentence naming the path, for Unusable and HeldByOther.
  Outcome Acquire(const QString& path, QString* error = nullptr);
  // Lets the lock go; with removeFile the file goes first, while still held. Nothing held:
  // nothing happens.
  void Release(bool removeFile = true);
  bool Held() const { return fd_ >= 0; }
  // The path held; empty when nothing is held.
  QString Path() const { return Held() ? path_ : QString(); }

  // Whether someone holds the lock of this path now. A missing file, or one that is no
  // regular file, is held by nobody; nothing is created.
  static bool HeldByOther(const QString& path);

 private:
  QString path_;
  int fd_ = -1;
};

}  // namespace kavrel
