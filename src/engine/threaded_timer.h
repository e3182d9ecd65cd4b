#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace tilpaxo {

// The stream tick: a thread of its own waits the interval, hands the tick to the window thread and
// waits until the handler has returned before it waits again, so ticks never overlap nor pile up.
//
// Enabling starts a fresh wait; enabling an enabled timer or disabling a disabled one changes
// nothing. Disabling takes effect at once: a tick handed over but not yet run is dropped, because
// the window thread looks at the enabled state just before it runs the handler. SetEnabled,
// Enabled and destruction belong to the window thread, and destruction never waits on it.
class ThreadedTimer {
 public:
  using Task = std::function<void()>;
  // Posts a task to the window thread and returns at once; it must not wait for the task to run.
  using Dispatcher = std::function<void(Task)>;

  static constexpr std::chrono::milliseconds kStreamInterval{20};

  // Throws std::system_error when the system gives no timer descriptor.
  ThreadedTimer(Dispatcher dispatch, Task onTick,
                std::chrono::milliseconds interval = kStreamInterval);
  ~ThreadedTimer();
  ThreadedTimer(const ThreadedTimer&) = delete;
  ThreadedTimer& operator=(const ThreadedTimer&) = delete;

  void SetEnabled(bool enabled);
  bool Enabled() const;

 private:
  struct State;  // shared with posted ticks, which may run after the timer is gone

  static void Run(const std::shared_ptr<State>& state, const Dispatcher& dispatch);
  static void RunTick(const std::shared_ptr<State>& state);

  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace tilpaxo
