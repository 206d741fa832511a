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
    : process_(std::move(process)), interval_(intervalMs) {
  SetClock(std::move(clock));
}

void TEventPump::SetClock(Clock clock) {
  steady_ = !clock;
  clock_ = clock ? std::move(clock) : Clock(SteadyMs);
  last_ = clock_();
}

bool TEventPump::Tick() {
  // A load ticks once per node, a million times for a large report: the steady clock is
  // read on every 16th tick only (a few microseconds apart), an injected one on every tick.
  if (steady_ && (++ticks_ & 15) != 0) return false;
  const qint64 now = steady_ ? SteadyMs() : clock_();
  if (now - last_ < interval_) return false;
  last_ = now;
  if (process_) process_();
  return true;
}
