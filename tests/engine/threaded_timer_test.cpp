#include "engine/threaded_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tilpaxo {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The window thread's event queue: the timer posts into it, the test thread runs what it holds.
class EventQueue {
 public:
  void Post(std::function<void()> task) {
    {
      const std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    arrived_.notify_all();
  }

  ThreadedTimer::Dispatcher Dispatcher() {
    return [this](ThreadedTimer::Task task) { Post(std::move(task)); };
  }

  size_t Size() {
    const std::lock_guard lock(mutex_);
    return tasks_.size();
  }

  bool WaitForTask(std::chrono::milliseconds limit = 5s) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, limit, [&] { return !tasks_.empty(); });
  }

  // Runs the tasks queued now, on the calling thread.
  void RunPending() {
    std::deque<std::function<void()>> now;
    {
      const std::lock_guard lock(mutex_);
      now.swap(tasks_);
    }
    for (auto& task : now) task();
  }

  void PumpFor(std::chrono::milliseconds duration) {
    const auto end = Clock::now() + duration;
    while (Clock::now() < end) {
      {
        std::unique_lock lock(mutex_);
        arrived_.wait_until(lock, end, [&] { return !tasks_.empty(); });
      }
      RunPending();
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<std::function<void()>> tasks_;
};

TEST(ThreadedTimerTest, StartsDisabledAndIgnoresRepeatedSettings) {
  EventQueue queue;
  int ticks = 0;
  ThreadedTimer timer(
      queue.Dispatcher(), [&] { ++ticks; }, 5ms);
  EXPECT_FALSE(timer.Enabled());
  timer.SetEnabled(false);
  EXPECT_FALSE(timer.Enabled());
  queue.PumpFor(50ms);
  EXPECT_EQ(ticks, 0);
  timer.SetEnabled(true);
  timer.SetEnabled(true);
  EXPECT_TRUE(timer.Enabled());
  ASSERT_TRUE(queue.WaitForTask());
  queue.RunPending();
  EXPECT_EQ(ticks, 1);
}

// A handler slower than the interval: ticks still come one at a time, on the pumping thread.
TEST(ThreadedTimerTest, TicksNeverOverlapNorPileUp) {
  EventQueue queue;
  std::atomic<int> outstanding = 0;
  std::atomic<int> maxOutstanding = 0;
  int ticks = 0;
  bool onPumpingThread = true;
  const auto pumpingThread = std::this_thread::get_id();
  ThreadedTimer timer(
      [&](ThreadedTimer::Task task) {
        maxOutstanding = std::max(maxOutstanding.load(), ++outstanding);
        queue.Post([&, task = std::move(task)] {
          task();
          --outstanding;
        });
      },
      [&] {
        ++ticks;
        onPumpingThread = onPumpingThread && std::this_thread::get_id() == pumpingThread;
        std::this_thread::sleep_for(15ms);
      },
      5ms);
  timer.SetEnabled(true);
  queue.PumpFor(300ms);
  timer.SetEnabled(false);
  queue.RunPending();

  EXPECT_GE(ticks, 3);
  EXPECT_EQ(maxOutstanding, 1);
  EXPECT_TRUE(onPumpingThread);
}

TEST(ThreadedTimerTest, BusyWindowThreadGetsOneTickNotMany) {
  EventQueue queue;
  int ticks = 0;
  ThreadedTimer timer(
      queue.Dispatcher(), [&] { ++ticks; }, 5ms);
  timer.SetEnabled(true);
  ASSERT_TRUE(queue.WaitForTask());
  std::this_thread::sleep_for(100ms);  // the window thread does something else
  EXPECT_EQ(queue.Size(), 1u);
  queue.RunPending();
  EXPECT_EQ(ticks, 1);
  ASSERT_TRUE(queue.WaitForTask());  // the next tick follows once the handler returned
}

// A tick posted before a disable is dropped, also when the timer is enabled again before it runs.
// Enabled again, the timer goes on ticking once the dropped tick is out of the way, whether the
// fresh wait ended before the drop or after it.
TEST(ThreadedTimerTest, DisableDropsAPostedTick) {
  struct Case {
    const char* name;
    bool enableAgain;
    std::chrono::milliseconds beforeDrop;
  };
  const Case cases[] = {
      {"disabled", false, 0ms},
      {"enabled again, wait still running at the drop", true, 0ms},
      {"enabled again, wait over before the drop", true, 60ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EventQueue queue;
    int ticks = 0;
    ThreadedTimer timer(
        queue.Dispatcher(), [&] { ++ticks; }, 20ms);
    timer.SetEnabled(true);
    ASSERT_TRUE(queue.WaitForTask());
    timer.SetEnabled(false);
    if (c.enableAgain) timer.SetEnabled(true);
    std::this_thread::sleep_for(c.beforeDrop);
    EXPECT_EQ(queue.Size(), 1u);  // no second tick while the first is still posted
    queue.RunPending();
    EXPECT_EQ(ticks, 0);
    if (c.enableAgain) {
      ASSERT_TRUE(queue.WaitForTask());
      queue.RunPending();
      EXPECT_EQ(ticks, 1);
    } else {
      queue.PumpFor(100ms);
      EXPECT_EQ(ticks, 0);
    }
    timer.SetEnabled(false);
  }
}

// The wait before the next tick starts when the handler returns, not when the tick was posted.
TEST(ThreadedTimerTest, NextWaitStartsWhenTheHandlerReturns) {
  EventQueue queue;
  constexpr auto kInterval = 20ms;
  std::vector<Clock::time_point> starts;
  std::vector<Clock::time_point> ends;
  ThreadedTimer timer(
      queue.Dispatcher(),
      [&] {
        starts.push_back(Clock::now());
        std::this_thread::sleep_for(30ms);  // longer than the interval
        ends.push_back(Clock::now());
      },
      kInterval);
  timer.SetEnabled(true);
  const auto limit = Clock::now() + 5s;
  while (starts.size() < 4 && Clock::now() < limit) queue.PumpFor(10ms);
  timer.SetEnabled(false);
  ASSERT_GE(starts.size(), 4u);
  for (size_t i = 1; i < starts.size(); ++i) {
    EXPECT_GE(starts[i] - ends[i - 1], kInterval) << "tick " << i;
  }
}

// Destruction ends a wait at once, however long the interval.
TEST(ThreadedTimerTest, DestroyedDuringALongWait) {
  EventQueue queue;
  int ticks = 0;
  {
    ThreadedTimer timer(
        queue.Dispatcher(), [&] { ++ticks; }, std::chrono::hours(1));
    timer.SetEnabled(true);
  }
  queue.RunPending();
  EXPECT_EQ(ticks, 0);
}

// Enabling starts a fresh wait: no tick comes before a full interval has passed since.
TEST(ThreadedTimerTest, EnablingStartsAFreshWait) {
  EventQueue queue;
  int ticks = 0;
  ThreadedTimer timer(
      queue.Dispatcher(), [&] { ++ticks; }, 200ms);
  timer.SetEnabled(true);
  queue.PumpFor(120ms);
  timer.SetEnabled(false);
  timer.SetEnabled(true);
  queue.PumpFor(120ms);  // 240 ms after the first enable, 120 ms after the second
  EXPECT_EQ(ticks, 0);
  ASSERT_TRUE(queue.WaitForTask());
  queue.RunPending();
  EXPECT_EQ(ticks, 1);
}

// Enabling an enabled timer does not restart its wait, so ticks keep coming.
TEST(ThreadedTimerTest, EnablingAnEnabledTimerChangesNothing) {
  EventQueue queue;
  int ticks = 0;
  ThreadedTimer timer(
      queue.Dispatcher(), [&] { ++ticks; }, 30ms);
  timer.SetEnabled(true);
  const auto end = Clock::now() + 5s;
  while (Clock::now() < end && ticks < 2) {
    timer.SetEnabled(true);
    queue.PumpFor(5ms);
  }
  EXPECT_GE(ticks, 2);
}

// The window thread destroys the timer while a tick waits in its queue: no hang, and the tick
// that runs later neither calls the handler nor touches the destroyed timer.
TEST(ThreadedTimerTest, DestroyedWhileATickIsPosted) {
  EventQueue queue;
  int ticks = 0;
  auto timer = std::make_unique<ThreadedTimer>(
      queue.Dispatcher(), [&] { ++ticks; }, 5ms);
  timer->SetEnabled(true);
  ASSERT_TRUE(queue.WaitForTask());
  timer.reset();
  queue.RunPending();
  EXPECT_EQ(ticks, 0);
}

// The handler may disable its own timer or destroy it; either way no tick follows, and the
// timer's thread neither hangs nor touches a destroyed timer.
TEST(ThreadedTimerTest, HandlerMayDisableOrDestroyTheTimer) {
  const struct {
    const char* name;
    void (*act)(std::unique_ptr<ThreadedTimer>&);
    bool destroyed;
  } cases[] = {
      {"disable", [](std::unique_ptr<ThreadedTimer>& timer) { timer->SetEnabled(false); }, false},
      {"destroy", [](std::unique_ptr<ThreadedTimer>& timer) { timer.reset(); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EventQueue queue;
    int ticks = 0;
    std::unique_ptr<ThreadedTimer> timer;
    timer = std::make_unique<ThreadedTimer>(
        queue.Dispatcher(),
        [&] {
          ++ticks;
          c.act(timer);
        },
        5ms);
    timer->SetEnabled(true);
    ASSERT_TRUE(queue.WaitForTask());
    queue.PumpFor(100ms);
    EXPECT_EQ(ticks, 1);
    ASSERT_EQ(timer == nullptr, c.destroyed);
    if (timer != nullptr) {
      EXPECT_FALSE(timer->Enabled());
    }
  }
}

}  // namespace
}  // namespace tilpaxo
