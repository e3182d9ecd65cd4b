#include "engine/threaded_timer.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <mutex>
#include <system_error>
#include <utility>

namespace tilpaxo {

// The thread sleeps in a read of a one-shot timerfd on CLOCK_MONOTONIC. The window thread arms it
// with an absolute deadline: at an enable (now + interval) and when a handler returns (its end +
// interval). So the wait really starts at the handler's end, the thread's own wake-up latency does
// not lengthen the period, and a tick costs the thread a single wake-up.
struct ThreadedTimer::State {
  std::mutex mutex;
  Task onTick;
  int64_t intervalNs = 0;
  int timerFd = -1;
  bool enabled = false;
  uint64_t enabling = 0;             // counts the enables: each starts a fresh wait
  int64_t deadlineNs = 0;            // when the wait armed last ends
  bool tickOutstanding = false;      // handed to the window thread and not yet finished there
  uint64_t outstandingEnabling = 0;  // the enable that the outstanding tick belongs to
  bool stopping = false;

  ~State() {
    if (timerFd >= 0) ::close(timerFd);
  }

  // Arms the one-shot timer for an absolute CLOCK_MONOTONIC time; a time already past fires at
  // once.
  void Arm(int64_t atNs) const {
    itimerspec spec{};
    spec.it_value.tv_sec = static_cast<time_t>(atNs / 1'000'000'000);
    spec.it_value.tv_nsec = static_cast<long>(atNs % 1'000'000'000);
    if (spec.it_value.tv_sec == 0 && spec.it_value.tv_nsec == 0) spec.it_value.tv_nsec = 1;
    (void)::timerfd_settime(timerFd, TFD_TIMER_ABSTIME, &spec, nullptr);
  }

  void Disarm() const {
    const itimerspec spec{};
    (void)::timerfd_settime(timerFd, 0, &spec, nullptr);
  }
};

namespace {

int64_t MonotonicNowNs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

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
  state_->intervalNs = std::chrono::nanoseconds(interval).count();
  state_->timerFd = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
  if (state_->timerFd < 0)
    throw std::system_error(errno, std::generic_category(), "timerfd_create");
  thread_ = std::thread([state = state_, dispatch = std::move(dispatch)] { Run(state, dispatch); });
}

ThreadedTimer::~ThreadedTimer() {
  {
    const std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    state_->Arm(0);  // wakes the thread at once; it sees the stop
  }
  thread_.join();
}

void ThreadedTimer::SetEnabled(bool enabled) {
  State& s = *state_;
  const std::lock_guard lock(s.mutex);
  if (s.enabled == enabled) return;
  s.enabled = enabled;
  if (enabled) {
    ++s.enabling;
    s.deadlineNs = MonotonicNowNs() + s.intervalNs;
    s.Arm(s.deadlineNs);
  } else {
    s.Disarm();
  }
}

bool ThreadedTimer::Enabled() const {
  const std::lock_guard lock(state_->mutex);
  return state_->enabled;
}

void ThreadedTimer::Run(const std::shared_ptr<State>& state, const Dispatcher& dispatch) {
  TryRaiseThisThreadsPriority();
  State& s = *state;
  for (;;) {
    uint64_t expirations = 0;
    const ssize_t got = ::read(s.timerFd, &expirations, sizeof expirations);
    if (got < 0 && errno != EINTR && errno != EAGAIN) return;  // the descriptor is unusable

    std::unique_lock lock(s.mutex);
    if (s.stopping) return;
    // An expiry may belong to an arming that has since been replaced (a disable, a fresh enable):
    // only a wait that has really run its full length gives a tick, and never a second one while
    // the first is still with the window thread. A later arming wakes us again.
    if (!s.enabled || s.tickOutstanding) continue;
    if (MonotonicNowNs() < s.deadlineNs) {
      s.Arm(s.deadlineNs);  // the wait armed last may not have fired yet; never lose it
      continue;
    }
    s.tickOutstanding = true;
    s.outstandingEnabling = s.enabling;
    lock.unlock();
    try {
      dispatch([state] { RunTick(state); });
    } catch (...) {
      // Nothing to wait for; try again after the next interval.
      lock.lock();
      s.tickOutstanding = false;
      if (s.enabled && !s.stopping) {
        s.deadlineNs = MonotonicNowNs() + s.intervalNs;
        s.Arm(s.deadlineNs);
      }
    }
  }
}

void ThreadedTimer::RunTick(const std::shared_ptr<State>& state) {
  State& s = *state;
  {
    const std::lock_guard lock(s.mutex);
    const bool stillWanted = !s.stopping && s.enabled && s.enabling == s.outstandingEnabling;
    if (!stillWanted) {
      s.tickOutstanding = false;
      // Enabled again since the tick was posted: the fresh wait may have ended while this stale
      // tick blocked it; arming the same deadline again lets it fire (at once if already past).
      if (!s.stopping && s.enabled) s.Arm(s.deadlineNs);
      return;
    }
  }
  // The handler may disable, enable or even destroy the timer; the state outlives it.
  struct Finished {
    State& s;
    ~Finished() {
      const std::lock_guard lock(s.mutex);
      s.tickOutstanding = false;
      // The next wait starts now, unless the handler disabled the timer or enabled it afresh
      // (which armed its own wait).
      if (!s.stopping && s.enabled && s.enabling == s.outstandingEnabling) {
        s.deadlineNs = MonotonicNowNs() + s.intervalNs;
        s.Arm(s.deadlineNs);
      }
    }
  } finished{s};
  s.onTick();
}

}  // namespace tilpaxo
