#pragma once

#include <QTimer>
#include <chrono>
#include <functional>
#include <string>

#include "host/handler_runner.h"
#include "host/tick_timer.h"
#include "toolkit/window_ops.h"

namespace tilpaxo {

// Posts a task to the Qt thread's event loop and returns at once, from any thread; dropped when no
// QCoreApplication exists.
void PostToQtThread(std::function<void()> task);

// What both front ends (the window and the headless host) share on the Qt thread: the handler
// runner, the two window timers and the pump. A front end's WindowOps forwards SetTimerEnabled,
// IsTimerEnabled and ProcessMessages here, and runs each of its event handlers through Run, so the
// rules for handlers inside handlers exist once. Needs a QCoreApplication; QtCore only.
class HostCore {
 public:
  static constexpr std::chrono::milliseconds kMemoTimerInterval{5000};

  struct Handlers {
    std::function<void()> streamTimerTimer;  // StreamTimer's tick
    std::function<void()> memoTimerTimer;    // MemoTimer's tick
    // As HandlerRunner's callbacks: a handler's uncaught error, and the moment after the outermost
    // handler, where the front end decides whether the program ends.
    std::function<void(const std::string& what)> failed;
    std::function<void()> afterOutermost;
    // TickTimer's QuietFor for StreamTimer; none: every tick wakes the thread.
    TickTimer::QuietFor streamTimerQuietFor;
  };

  explicit HostCore(Handlers handlers,
                    std::chrono::milliseconds streamInterval = TickTimer::kStreamInterval,
                    std::chrono::milliseconds memoInterval = kMemoTimerInterval);
  HostCore(const HostCore&) = delete;
  HostCore& operator=(const HostCore&) = delete;

  // Every event handler of the front end goes through here. Any of them may give the stream tick
  // work, so a wait that passes over quiet ticks ends at the next interval's end after it.
  void Run(const HandlerRunner::Handler& handler);
  bool Busy() const { return runner_.Busy(); }

  // Both are timed by the Qt thread's event loop. StreamTimer waits its interval anew once each
  // tick has returned (TickTimer); MemoTimer is a precise QTimer (a coarse one drifts by up to
  // 5 %). Enabling an enabled timer or disabling a disabled one changes nothing: in particular
  // MemoTimer's interval does not start again.
  void SetTimerEnabled(WindowTimer timer, bool enabled);
  bool IsTimerEnabled(WindowTimer timer) const;

  // The pump of the network waits: dispatches the pending events, then says whether the wait may
  // go on (false once the end was requested).
  bool ProcessMessages();

  // WindowOps::PostHandler: `handler` runs through Run from the event loop, after the handler now
  // running. One still queued when this object goes is dropped with it.
  void PostHandler(std::function<void()> handler);

  void RequestEnd() { runner_.RequestEnd(); }
  bool EndRequested() const { return runner_.EndRequested(); }
  // The end is acted on: both timers stop and no handler runs any more.
  void Finish();
  bool Finished() const { return runner_.Finished(); }

  const QTimer& MemoTimer() const { return memoTimer_; }

 private:
  HandlerRunner runner_;
  TickTimer streamTimer_;
  QTimer memoTimer_;
  QObject posted_;  // the context of posted handlers
};

}  // namespace tilpaxo
