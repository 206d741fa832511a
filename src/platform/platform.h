// The platform layer: everything that differs between operating systems lives here, on top
// of Qt, so that the rest of the program builds unchanged on Linux and Windows.
//
// - RunChild: a program run as a child process with bounds the parent keeps (time, output
//   size; memory where the system can limit it), its standard error discarded. A child
//   never starts children of its own: a program that does not answer the mode it was
//   started in cannot recurse.
// - ReadStandardInput / WriteStandardOutput: the child's side, in binary.
// - ReplaceFile: a finished temporary file over its target in one step.
// - UsePrivateFirebirdLockFolder: the embedded engine's lock folder, one per user.
// - UseEngineSafeLocale: the C library's locale as the embedded engine needs it.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace kavrel {

struct ChildLimits {
  int Seconds = 60;                      // then the child is killed
  qint64 MaxOutputBytes = 64 << 20;      // more and the child is killed
  qint64 MaxMemoryBytes = 2048ll << 20;  // its address space, where the system limits it
};

struct ChildRun {
  enum class End {
    Exited,          // it ended by itself; ExitCode says how
    Crashed,         // a signal or an exception ended it
    TimedOut,        // killed at the time limit
    OutputTooLarge,  // killed when its output passed the limit
    NotStarted,      // Why says why
  };
  End Ended = End::NotStarted;
  int ExitCode = -1;
  QByteArray Output;  // its standard output (cut at the limit when OutputTooLarge)
  QString Why;        // why it did not start, in the system's words
};

// Starts program with args, writes input to its standard input and closes it, and collects
// its standard output within the limits. Blocks until the child has ended.
ChildRun RunChild(const QString& program, const QStringList& args, const QByteArray& input,
                  const ChildLimits& limits);

// Whether this process was started by RunChild.
bool IsChildProcess();

// The child's side: all of standard input (false when it holds more than maxBytes), and
// bytes to standard output unchanged (false when they could not all be written).
bool ReadStandardInput(qint64 maxBytes, QByteArray* data);
bool WriteStandardOutput(const char* data, size_t size);

// Moves from over to, replacing to when it exists. false with the system's reason in why.
bool ReplaceFile(const QString& from, const QString& to, QString* why);

// Firebird's embedded engine keeps its lock files in one folder for the machine unless
// FIREBIRD_LOCK names another; on Linux that folder belongs to whoever made it first. Sets
// FIREBIRD_LOCK to a folder of this user's own, unless it is set already.
void UsePrivateFirebirdLockFolder();

// The C library's case mapping, character classes, collation and numbers as in the C locale
// (UTF-8 kept where the system has C.UTF-8): the embedded engine reads its configuration
// with them, and a Turkish locale's upper case of "i" breaks its names. The program's own
// texts go through Qt, which does not use them. Call after the application object is made
// (it applies the user's locale).
void UseEngineSafeLocale();

}  // namespace kavrel
