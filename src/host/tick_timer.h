#pragma once

#include <QBasicTimer>
#include <QObject>
#include <chrono>
#include <functional>
#include <memory>
#include <utility>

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
//
// Ticks that would find nothing to do need no wake-up: when the handler returns, `QuietFor` (if
// set) says for how long from now a tick would certainly do nothing, and the wait then spans the
// intervals that end within that time, less a margin for a late wake-up, as well. The ticks that
// run keep the times of the intervals, as if each passed-over tick had run at once. Whatever may
// give a tick work (another handler ran) calls Wake.
class TickTimer : private QObject {
 public:
  using Handler = std::function<void()>;
  using QuietFor = std::function<std::chrono::milliseconds()>;

  static constexpr std::chrono::milliseconds kStreamInterval{20};

  explicit TickTimer(Handler onTick, std::chrono::milliseconds interval = kStreamInterval);
  ~TickTimer() override;
  TickTimer(const TickTimer&) = delete;
  TickTimer& operator=(const TickTimer&) = delete;

  void SetEnabled(bool enabled);
  bool Enabled() const { return enabled_; }

  void SetQuietFor(QuietFor quietFor) { quietFor_ = std::move(quietFor); }
  // A wait that passes over quiet ticks ends instead at the next end of an interval from now on.
  void Wake();

  // Ticks the wait under way passes over as quiet.
  int PassingOver() const { return passing_; }

  // Taken off QuietFor's time: a tick may come this much late and still count as quiet.
  static constexpr std::chrono::milliseconds kQuietMargin{3};
  // The most ticks one wait passes over, whatever QuietFor says.
  static constexpr int kMostPassedOver = 250;

 private:
  // Outlives the timer while its handler runs, so a handler that destroys it still returns safely.
  struct Shared {
    Handler onTick;
    bool alive = true;
  };

  void timerEvent(QTimerEvent* event) override;
  // `quiet`: the handler has returned, and QuietFor may lengthen the wait.
  void StartWait(bool quiet);

  std::shared_ptr<Shared> shared_;
  int intervalMs_;
  QuietFor quietFor_;
  QBasicTimer wait_;
  std::chrono::steady_clock::time_point waitStarted_{};
  int passing_ = 0;  // ticks of the wait under way passed over as quiet
  bool enabled_ = false;
  bool running_ = false;  // the handler is under way
};

}  // namespace tilpaxo
