#include "platform/stopsignal.h"

#include <QFile>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#else
#include <cstdlib>
#endif

namespace kavrel {

namespace {

std::atomic<int> g_signal{0};
std::atomic<bool> g_announced{false};

// The leftovers as the handler needs them: fixed buffers, published by their count.
constexpr int kMaxLeftovers = 4;
constexpr size_t kMaxPath = 4096;
char g_leftovers[kMaxLeftovers][kMaxPath];
std::atomic<int> g_leftoverCount{0};

#ifdef Q_OS_UNIX
int g_pipe[2] = {-1, -1};

void WriteAll(int fd, const char* text) {
  size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t n = ::write(fd, text, left);
    if (n <= 0) return;
    text += n;
    left -= size_t(n);
  }
}

// Only async-signal-safe calls here.
void OnStopSignal(int sig) {
  const int saved = errno;
  int expected = 0;
  if (!g_signal.compare_exchange_strong(expected, sig)) {
    // The second one: the user will not wait for the safe point.
    const int n = g_leftoverCount.load();
    for (int i = 0; i < n; ++i) ::unlink(g_leftovers[i]);
    // Said without a claim about the outputs: one may have been put in place just now.
    if (!g_announced.load()) WriteAll(2, "kavrel: Prekinuto odmah (drugi signal).\n");
    ::_exit(128 + expected);
  }
  if (g_pipe[1] >= 0) {
    const char byte = char(sig);
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
  }
  errno = saved;
}
#else
void OnStopSignal(int sig) {
  int expected = 0;
  if (!g_signal.compare_exchange_strong(expected, sig)) {
    const int n = g_leftoverCount.load();
    for (int i = 0; i < n; ++i) std::remove(g_leftovers[i]);
    std::_Exit(128 + expected);
  }
  std::signal(sig, OnStopSignal);  // the C runtime resets it on delivery
}
#endif

}  // namespace

void InstallStopSignals() {
#ifdef Q_OS_UNIX
  if (g_pipe[0] < 0 && ::pipe(g_pipe) == 0) {
    for (int fd : g_pipe) {
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
      ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
  }
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  // Interrupted reads and writes start again: the steps look at the flag themselves.
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &sa, nullptr);
#else
  std::signal(SIGINT, OnStopSignal);
  std::signal(SIGTERM, OnStopSignal);
#ifdef SIGBREAK
  std::signal(SIGBREAK, OnStopSignal);
#endif
#endif
}

int StopSignal() { return g_signal.load(); }

void StopAnnounced() { g_announced.store(true); }

int StopExitCode() {
  const int sig = StopSignal();
  return sig ? 128 + sig : 0;
}

QString StopSignalName() {
  switch (StopSignal()) {
    case SIGINT:
      return QStringLiteral("Ctrl-C");
    case SIGTERM:
      return QStringLiteral("SIGTERM");
#ifdef SIGHUP
    case SIGHUP:
      return QStringLiteral("SIGHUP");
#endif
    default:
      return QStringLiteral("signal %1").arg(StopSignal());
  }
}

void SetStopLeftovers(const QStringList& files) {
  g_leftoverCount.store(0);
  int n = 0;
  for (const QString& f : files) {
    const QByteArray name = QFile::encodeName(f);
    if (n == kMaxLeftovers || size_t(name.size()) >= kMaxPath) continue;
    std::memcpy(g_leftovers[n], name.constData(), size_t(name.size()) + 1);
    ++n;
  }
  g_leftoverCount.store(n);
}

bool CommitUnlessStopped(const std::function<bool()>& commit) {
  // A signal after this test finds the file in place and whole: the caller says so.
  if (StopSignal() != 0) return false;
  return commit();
}

int StopSignalNotifyFd() {
#ifdef Q_OS_UNIX
  return g_pipe[0];
#else
  return -1;
#endif
}

void DrainStopSignalNotify() {
#ifdef Q_OS_UNIX
  char buf[16];
  if (g_pipe[0] >= 0)
    while (::read(g_pipe[0], buf, sizeof buf) > 0) {
    }
#endif
}

void ForgetStopSignalForTest() {
  g_signal.store(0);
  g_announced.store(false);
  DrainStopSignalNotify();
}

}  // namespace kavrel
