// A libFuzzer entry over one harness target; the build compiles this file once per target
// with KAVREL_FUZZ_TARGET naming it.
#include <pthread.h>
#include <sanitizer/common_interface_defs.h>

#include <QCoreApplication>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "harness.h"

namespace {

// The .xls reader runs freexl in a forked child, and freexl breaking there is that child's
// end, which the reader reports as a damaged workbook. The child inherits libFuzzer's crash
// handlers, though, and would file its death as a crash of ours: it gets plain ones.
void PlainChild() {
  __sanitizer_set_death_callback(nullptr);
  for (const int s : {SIGSEGV, SIGBUS, SIGABRT, SIGILL, SIGFPE}) std::signal(s, SIG_DFL);
}

}  // namespace

#ifndef KAVREL_FUZZ_TARGET
#error "KAVREL_FUZZ_TARGET must name the harness target"
#endif

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // Some Qt classes look for the application object; the readers need no more than that.
  static QCoreApplication app(*argc, *argv);
  pthread_atfork(nullptr, nullptr, PlainChild);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes =
      QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const TFuzzOutcome o = RunFuzzTarget(QStringLiteral(KAVREL_FUZZ_TARGET), bytes);
  if (!o.Violation.isEmpty()) {
    std::fprintf(stderr, "kavrel fuzz %s: %s\n", KAVREL_FUZZ_TARGET,
                 o.Violation.toUtf8().constData());
    std::abort();
  }
  return 0;
}
