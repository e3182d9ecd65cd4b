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
// set) says for how long from now a tick would certainly do nothing. When that is longer than the
// interval, the wait ends instead at the first moment a tick has work (one millisecond after the
// quiet time), so a frame due between two intervals' ends goes out when it is due rather than at
// the next end. Waits never end sooner than the interval. Whatever may give a tick work (another
// handler ran) calls Wake.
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
  // A wait lengthened by a quiet time ends instead at the next end of an interval from its start.
  void Wake();

  // The length of the wait under way: the interval, or longer over a quiet time.
  std::chrono::milliseconds WaitLength() const { return std::chrono::milliseconds(waitMs_); }

  // The longest wait, in intervals, whatever QuietFor says.
  static constexpr int kMostIntervalsWaited = 250;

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
  int waitMs_ = 0;  // the wait under way
  bool enabled_ = false;
  bool running_ = false;  // the handler is under way
};

}  // namespace tilpaxo
