#pragma once

#include <cstdint>
#include <functional>

#include "engine/reconnect_watchdog.h"
#include "net/source_link.h"
#include "queue/queue_timer.h"
#include "toolkit/window_ops.h"

namespace tilpaxo {

// The memo timer's handler (every 5000 ms while a run goes on): two independent jobs, in this
// order, the watchdog whatever auto-add did. First auto-add tops the queue up, then the reconnect
// watchdog logs in again when the source connection was lost.
class MemoTick {
 public:
  // `streaming` tells whether a stream run is going on (the engine's Streaming).
  // `loggedIn` hears of every login of the watchdog that resumed the stream.
  MemoTick(WindowOps& ui, SourceLink& link, std::function<bool()> streaming,
           QueueTimer::Seed seed = QueueTimer::ClockSeed(), std::function<void()> loggedIn = {});

  void Run();

  QueueTimer& AutoAdd() { return autoAdd_; }
  const QueueTimer& AutoAdd() const { return autoAdd_; }
  bool LoginInProgress() const { return watchdog_.LoginInProgress(); }
  // Runs whose stream timer the watchdog set going again after the connection was lost.
  uint32_t Reconnects() const { return reconnects_; }

 private:
  WindowOps& ui_;
  std::function<bool()> streaming_;
  QueueTimer autoAdd_;
  ReconnectWatchdog watchdog_;
  uint32_t reconnects_ = 0;
};

}  // namespace tilpaxo
