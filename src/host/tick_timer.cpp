#include "host/tick_timer.h"

#include <QTimerEvent>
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
    StartWait();
  }
}

void TickTimer::StartWait() {
  // Precise: a coarse timer may fire up to 5 % late, a full millisecond of a 20 ms tick.
  wait_.start(intervalMs_, Qt::PreciseTimer, this);
}

void TickTimer::timerEvent(QTimerEvent* event) {
  if (event->timerId() != wait_.timerId()) {
    QObject::timerEvent(event);
    return;
  }
  // One shot: no further tick until the handler has returned, also not from a loop nested in it.
  wait_.stop();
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
      if (timer.enabled_ && !timer.wait_.isActive()) timer.StartWait();
    }
  } returned{*this, *shared};
  shared->onTick();
}

}  // namespace tilpaxo
