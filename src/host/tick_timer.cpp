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
  int intervals = 1;
  if (quiet && quietFor_ && intervalMs_ > 0) {
    const auto quietMs = (quietFor_() - kQuietMargin).count();
    if (quietMs >= intervalMs_) {
      intervals += static_cast<int>(std::min<int64_t>(quietMs / intervalMs_, kMostPassedOver));
    }
  }
  passing_ = intervals - 1;
  waitStarted_ = std::chrono::steady_clock::now();
  // Precise: a coarse timer may fire up to 5 % late, a full millisecond of a 20 ms tick.
  wait_.start(intervalMs_ * intervals, Qt::PreciseTimer, this);
}

void TickTimer::Wake() {
  if (passing_ == 0 || !wait_.isActive()) return;
  const auto interval = std::chrono::milliseconds(intervalMs_);
  const auto elapsed = std::chrono::steady_clock::now() - waitStarted_;
  const int64_t next = elapsed / interval + 1;  // the interval whose end comes next
  if (next > passing_) return;                  // that is the tick the wait ends with anyway
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(next * interval - elapsed);
  passing_ = 0;
  wait_.start(static_cast<int>(left.count()), Qt::PreciseTimer, this);
}

void TickTimer::timerEvent(QTimerEvent* event) {
  if (event->timerId() != wait_.timerId()) {
    QObject::timerEvent(event);
    return;
  }
  // One shot: no further tick until the handler has returned, also not from a loop nested in it.
  wait_.stop();
  passing_ = 0;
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
