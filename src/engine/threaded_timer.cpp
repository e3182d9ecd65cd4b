#include "engine/threaded_timer.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace tilpaxo {

struct ThreadedTimer::State {
  std::mutex mutex;
  std::condition_variable changed;
  Task onTick;
  std::chrono::milliseconds interval;
  bool enabled = false;
  uint64_t enabling = 0;         // counts the enables: each starts a fresh wait
  bool tickOutstanding = false;  // handed to the window thread and not yet finished there
  bool stopping = false;
};

namespace {

// One step above the process's niceness. Only privileged processes may do this; without the
// right the tick runs at normal priority, which is fine.
void TryRaiseThisThreadsPriority() {
  const auto thread = static_cast<id_t>(::syscall(SYS_gettid));
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, thread);
  if (errno != 0) return;
  (void)::setpriority(PRIO_PROCESS, thread, nice - 1);
}

}  // namespace

ThreadedTimer::ThreadedTimer(Dispatcher dispatch, Task onTick, std::chrono::milliseconds interval)
    : state_(std::make_shared<State>()) {
  state_->onTick = std::move(onTick);
  state_->interval = interval;
  thread_ = std::thread([state = state_, dispatch = std::move(dispatch)] { Run(state, dispatch); });
}

ThreadedTimer::~ThreadedTimer() {
  {
    const std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->changed.notify_all();
  thread_.join();
}

void ThreadedTimer::SetEnabled(bool enabled) {
  {
    const std::lock_guard lock(state_->mutex);
    if (state_->enabled == enabled) return;
    state_->enabled = enabled;
    if (enabled) ++state_->enabling;
  }
  state_->changed.notify_all();
}

bool ThreadedTimer::Enabled() const {
  const std::lock_guard lock(state_->mutex);
  return state_->enabled;
}

void ThreadedTimer::Run(const std::shared_ptr<State>& state, const Dispatcher& dispatch) {
  TryRaiseThisThreadsPriority();
  State& s = *state;
  std::unique_lock lock(s.mutex);
  while (!s.stopping) {
    if (!s.enabled) {
      s.changed.wait(lock, [&] { return s.stopping || s.enabled; });
      continue;
    }
    const uint64_t enabling = s.enabling;
    const auto due = std::chrono::steady_clock::now() + s.interval;
    const bool interrupted = s.changed.wait_until(
        lock, due, [&] { return s.stopping || !s.enabled || s.enabling != enabling; });
    if (interrupted) continue;

    s.tickOutstanding = true;
    lock.unlock();
    bool posted = true;
    try {
      dispatch([state, enabling] { RunTick(state, enabling); });
    } catch (...) {
      posted = false;  // nothing to wait for; try again after the next interval
    }
    lock.lock();
    if (!posted) s.tickOutstanding = false;
    // Destruction also ends this wait, so a window thread that never runs the tick (it may be the
    // one destroying us) cannot hold this thread.
    s.changed.wait(lock, [&] { return s.stopping || !s.tickOutstanding; });
  }
}

void ThreadedTimer::RunTick(const std::shared_ptr<State>& state, uint64_t enabling) {
  State& s = *state;
  {
    const std::lock_guard lock(s.mutex);
    const bool stillWanted = !s.stopping && s.enabled && s.enabling == enabling;
    if (!stillWanted) {
      s.tickOutstanding = false;
      s.changed.notify_all();
      return;
    }
  }
  // The handler may disable, enable or even destroy the timer; the state outlives it.
  struct Finished {
    State& s;
    ~Finished() {
      const std::lock_guard lock(s.mutex);
      s.tickOutstanding = false;
      s.changed.notify_all();
    }
  } finished{s};
  s.onTick();
}

}  // namespace tilpaxo
