#include "host/tick_timer.h"

#include <QTimerEvent>
#include <algorithm>
#include <cstdint>
#include <utility>

namespace tilpaxo {

TickTimer::TickTimer(Handler onTick, std::chrono::milliseconds interval)
    : shared_(std::make_shared<Shared>()), intervalMs_(static_cast<int>(interval.count())) {
  shared_->onTick = std::move(onTick);
}

TickTimer::~TickTimer() {
  shared_->alive = false;
}

void TickTimer::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  if (!enabled) {
    wait_.stop();
  } else if (!running_) {
    StartWait(false);
  }
}

void TickTimer::StartWait(bool quiet) {
  int waitMs = intervalMs_;
  if (quiet && quietFor_ && intervalMs_ > 0) {
    // A tick at the end of the quiet time still does nothing; one a millisecond later has work.
    const int64_t busyAfterMs = quietFor_().count() + 1;
    if (busyAfterMs > intervalMs_) {
      waitMs = static_cast<int>(
          std::min<int64_t>(busyAfterMs, int64_t{intervalMs_} * kMostIntervalsWaited));
    }
  }
  waitMs_ = waitMs;
  waitStarted_ = std::chrono::steady_clock::now();
  // Precise: a coarse timer may fire up to 5 % late, a full millisecond of a 20 ms tick.
  wait_.start(waitMs, Qt::PreciseTimer, this);
}

void TickTimer::Wake() {
  if (waitMs_ <= intervalMs_ || !wait_.isActive()) return;
  const auto interval = std::chrono::milliseconds(intervalMs_);
  const auto elapsed = std::chrono::steady_clock::now() - waitStarted_;
  const auto nextEnd = (elapsed / interval + 1) * interval;   // of the intervals from the start
  if (nextEnd >= std::chrono::milliseconds(waitMs_)) return;  // the wait ends sooner anyway
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(nextEnd - elapsed);
  waitMs_ = intervalMs_;
  wait_.start(static_cast<int>(left.count()), Qt::PreciseTimer, this);
}

void TickTimer::timerEvent(QTimerEvent* event) {
  if (event->timerId() != wait_.timerId()) {
    QObject::timerEvent(event);
    return;
  }
  // One shot: no further tick until the handler has returned, also not from a loop nested in it.
  wait_.stop();
  waitMs_ = 0;
  if (!enabled_) return;
  const std::shared_ptr<Shared> shared = shared_;
  running_ = true;
  struct Returned {
    TickTimer& timer;
    const Shared& shared;
    ~Returned() {
      if (!shared.alive) return;
      timer.running_ = false;
      // The next wait starts now, unless the handler disabled the timer.
      if (timer.enabled_ && !timer.wait_.isActive()) timer.StartWait(true);
    }
  } returned{*this, *shared};
  shared->onTick();
}

}  // namespace tilpaxo
