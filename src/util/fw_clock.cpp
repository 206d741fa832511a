#include "util/fw_clock.h"

#include <QElapsedTimer>

namespace {
qint64 SteadyMs() {
  static QElapsedTimer t = [] {
    QElapsedTimer e;
    e.start();
    return e;
  }();
  return t.elapsed();
}
}  // namespace

TEventPump::TEventPump(std::function<void()> process, Clock clock, qint64 intervalMs)
    : process_(std::move(process)),
      clock_(clock ? std::move(clock) : Clock(SteadyMs)),
      interval_(intervalMs) {
  last_ = clock_();
}

void TEventPump::SetClock(Clock clock) {
  clock_ = clock ? std::move(clock) : Clock(SteadyMs);
  last_ = clock_();
}

bool TEventPump::Tick() {
  const qint64 now = clock_();
  if (now - last_ < interval_) return false;
  last_ = now;
  if (process_) process_();
  return true;
}
