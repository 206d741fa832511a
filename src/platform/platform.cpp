#include "platform/platform.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

// AddressSanitizer reserves terabytes of address space for its shadow memory: a child built
// with it cannot start under an address-space limit.
#if defined(__SANITIZE_ADDRESS__)
#define KAVREL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KAVREL_ADDRESS_SANITIZER 1
#endif
#endif

namespace kavrel {

namespace {

const char kChildMarker[] = "KAVREL_CHILD_PROCESS";

#ifdef Q_OS_WIN
void BinaryMode(FILE* stream) { _setmode(_fileno(stream), _O_BINARY); }
#else
void BinaryMode(FILE*) {}
#endif

}  // namespace

bool IsChildProcess() { return qEnvironmentVariableIsSet(kChildMarker); }

ChildRun RunChild(const QString& program, const QStringList& args, const QByteArray& input,
                  const ChildLimits& limits) {
  ChildRun run;
  if (IsChildProcess()) {
    run.Why = QStringLiteral("a child process starts no children of its own");
    return run;
  }
  QProcess p;
  p.setProgram(program);
  p.setArguments(args);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QString::fromLatin1(kChildMarker), QStringLiteral("1"));
  p.setProcessEnvironment(env);
  // What the child says on standard error (a sanitizer's report, say) is not the user's.
  p.setStandardErrorFile(QProcess::nullDevice());
#ifdef Q_OS_UNIX
  // Runs in the child between fork and exec: only async-signal-safe calls.
  const rlim_t memory = limits.MaxMemoryBytes > 0 ? rlim_t(limits.MaxMemoryBytes) : RLIM_INFINITY;
  p.setChildProcessModifier([memory] {
    const rlimit noCore{0, 0};  // a crash leaves no core file behind
    ::setrlimit(RLIMIT_CORE, &noCore);
#ifndef KAVREL_ADDRESS_SANITIZER
    if (memory != RLIM_INFINITY) {
      const rlimit space{memory, memory};
      ::setrlimit(RLIMIT_AS, &space);
    }
#endif
  });
#endif
  const QDeadlineTimer deadline(qint64(limits.Seconds) * 1000);
  p.start(QIODevice::ReadWrite);
  if (!p.waitForStarted(int(qMax<qint64>(deadline.remainingTime(), 1)))) {
    run.Why = p.errorString();
    return run;
  }
  p.write(input);
  p.closeWriteChannel();
  auto kill = [&p](ChildRun::End why, ChildRun& r) {
    p.kill();
    p.waitForFinished(10000);
    r.Ended = why;
  };
  for (;;) {
    run.Output += p.readAllStandardOutput();
    if (run.Output.size() > limits.MaxOutputBytes) {
      kill(ChildRun::End::OutputTooLarge, run);
      run.Output.truncate(limits.MaxOutputBytes);
      return run;
    }
    if (p.state() == QProcess::NotRunning) break;
    if (deadline.hasExpired()) {
      kill(ChildRun::End::TimedOut, run);
      return run;
    }
    // Returns at new output, at the child's end or at the deadline.
    p.waitForReadyRead(int(qMax<qint64>(deadline.remainingTime(), 1)));
  }
  if (p.exitStatus() == QProcess::CrashExit) {
    run.Ended = ChildRun::End::Crashed;
  } else {
    run.Ended = ChildRun::End::Exited;
    run.ExitCode = p.exitCode();
  }
  return run;
}

bool ReadStandardInput(qint64 maxBytes, QByteArray* data) {
  BinaryMode(stdin);
  data->clear();
  char buf[65536];
  for (;;) {
    const size_t n = std::fread(buf, 1, sizeof buf, stdin);
    if (n > 0) {
      if (data->size() + qint64(n) > maxBytes) return false;
      data->append(buf, qsizetype(n));
    }
    if (n < sizeof buf) return !std::ferror(stdin);
  }
}

bool WriteStandardOutput(const char* data, size_t size) {
  BinaryMode(stdout);
  return std::fwrite(data, 1, size, stdout) == size && std::fflush(stdout) == 0;
}

bool ReplaceFile(const QString& from, const QString& to, QString* why) {
#ifdef Q_OS_WIN
  const bool ok = MoveFileExW(reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(from).utf16()),
                              reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(to).utf16()),
                              MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (!ok && why) *why = QStringLiteral("Windows error %1").arg(GetLastError());
#else
  const bool ok =
      std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
  if (!ok && why) *why = QString::fromLocal8Bit(std::strerror(errno));
#endif
  return ok;
}

void UsePrivateFirebirdLockFolder() {
#ifdef Q_OS_UNIX
  // The shared default is /tmp/firebird, mode 0770 for whoever made it first: every other
  // user's database open then fails.
  if (!qEnvironmentVariableIsEmpty("FIREBIRD_LOCK")) return;
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  const QFileInfo info(runtime);
  const QString folder =
      !runtime.isEmpty() && info.isDir() && info.isWritable()
          ? runtime + QStringLiteral("/kavrel-firebird")
          : QDir::tempPath() + QStringLiteral("/kavrel-firebird-%1").arg(::getuid());
  qputenv("FIREBIRD_LOCK", QFile::encodeName(folder));
#endif
  // Windows: left to the engine's default (under ProgramData); not tried there.
}

void UseEngineSafeLocale() {
  if (!std::setlocale(LC_CTYPE, "C.UTF-8")) std::setlocale(LC_CTYPE, "C");
  std::setlocale(LC_COLLATE, "C");
  std::setlocale(LC_NUMERIC, "C");
}

}  // namespace kavrel
