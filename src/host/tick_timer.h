#pragma once

#include <QBasicTimer>
#include <QObject>
#include <chrono>
#include <functional>
#include <memory>

namespace tilpaxo {

// The stream tick, timed by the Qt thread's own event loop: it waits the interval, runs the handler
// on that thread, and starts the next wait only once the handler has returned. So ticks never
// overlap nor pile up, and a thread that was busy for a while gets one late tick, not a burst.
// Event loops nested in any handler (pumped waits, modal boxes) deliver ticks as the main loop
// does; a handler still running never gets a tick of its own timer inside it.
//
// Enabling starts a fresh wait; enabling an enabled timer or disabling a disabled one changes
// nothing. Disabling takes effect at once: a wait that has ended but whose tick has not run yet
// gives no tick. Enabled again while its handler runs, the fresh wait starts when the handler
// returns. The handler may disable or destroy the timer.
//
// No thread of its own: a one-shot precise timer of the event loop, armed afresh when the handler
// returns, costs one wake-up of the Qt thread a tick. Qt thread only.
class TickTimer : private QObject {
 public:
  using Handler = std::function<void()>;

  static constexpr std::chrono::milliseconds kStreamInterval{20};

  explicit TickTimer(Handler onTick, std::chrono::milliseconds interval = kStreamInterval);
  ~TickTimer() override;
  TickTimer(const TickTimer&) = delete;
  TickTimer& operator=(const TickTimer&) = delete;

  void SetEnabled(bool enabled);
  bool Enabled() const { return enabled_; }

 private:
  // Outlives the timer while its handler runs, so a handler that destroys it still returns safely.
  struct Shared {
    Handler onTick;
    bool alive = true;
  };

  void timerEvent(QTimerEvent* event) override;
  void StartWait();

  std::shared_ptr<Shared> shared_;
  int intervalMs_;
  QBasicTimer wait_;
  bool enabled_ = false;
  bool running_ = false;  // the handler is under way
};

}  // namespace tilpaxo
