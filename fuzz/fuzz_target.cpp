// A libFuzzer entry over one harness target; the build compiles this file once per target
// with KAVREL_FUZZ_TARGET naming it.
#include <QCoreApplication>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "excel/wb_io.h"
#include "harness.h"

#ifndef KAVREL_FUZZ_TARGET
#error "KAVREL_FUZZ_TARGET must name the harness target"
#endif

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // The .xls reader starts this program again as its child; libFuzzer's handlers and
  // flags are not yet set up when this runs, so the child is a plain reader.
  RunXlsReaderChildIfAsked(*argc, *argv);
  // Some Qt classes look for the application object; the readers need no more than that.
  static QCoreApplication app(*argc, *argv);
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
