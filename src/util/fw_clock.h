// Throttled pending-event processing: loops call Tick() per item; it asks the window to
// process events only when ~50 ms have passed on an injectable clock, so tests need no
// sleeps and large loops do not drown in event processing.
#pragma once

#include <QtGlobal>
#include <functional>

class TEventPump {
 public:
  using Clock = std::function<qint64()>;  // milliseconds, monotonic
  explicit TEventPump(std::function<void()> process, Clock clock = {}, qint64 intervalMs = 50);
  // True when events were processed on this call.
  bool Tick();
  void SetClock(Clock clock);
  void SetProcess(std::function<void()> process) { process_ = std::move(process); }

 private:
  std::function<void()> process_;
  Clock clock_;
  qint64 interval_;
  qint64 last_ = 0;
  bool steady_ = true;  // clock_ is the steady clock
  quint32 ticks_ = 0;
};
