// The stream tick on the Qt thread's event loop: wait, tick, wait again only after the handler has
// returned; never two at once, never a burst after a busy spell; disabling drops a due tick.
#include "host/tick_timer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace tilpaxo {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Runs the Qt event loop for `duration`.
void PumpFor(std::chrono::milliseconds duration) {
  QDeadlineTimer deadline(duration);
  while (!deadline.hasExpired()) {
    QCoreApplication::processEvents(
        QEventLoop::WaitForMoreEvents,
        static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
  }
}

// Runs the Qt event loop until `done` holds or `limit` has passed; true when it holds.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
  QDeadlineTimer deadline(limit);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
  }
  return true;
}

TEST(TickTimerTest, StartsDisabledAndIgnoresRepeatedSettings) {
  int ticks = 0;
  TickTimer timer([&] { ++ticks; }, 5ms);
  EXPECT_FALSE(timer.Enabled());
  timer.SetEnabled(false);
  EXPECT_FALSE(timer.Enabled());
  PumpFor(50ms);
  EXPECT_EQ(ticks, 0);
  timer.SetEnabled(true);
  timer.SetEnabled(true);
  EXPECT_TRUE(timer.Enabled());
  ASSERT_TRUE(PumpUntil([&] { return ticks >= 2; }));
}

// A handler slower than the interval, and one that runs the event loop for several intervals (as
// a pumped network wait does): ticks come one at a time on the Qt thread, never one inside
// another.
TEST(TickTimerTest, TicksNeverOverlapNorPileUp) {
  const struct {
    const char* name;
    void (*work)();
  } cases[] = {
      {"slow handler", [] { QThread::msleep(15); }},
      {"handler that pumps", [] { PumpFor(15ms); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int depth = 0;
    int maxDepth = 0;
    int ticks = 0;
    bool onQtThread = true;
    TickTimer timer(
        [&] {
          maxDepth = std::max(maxDepth, ++depth);
          ++ticks;
          onQtThread = onQtThread && QThread::currentThread() == qApp->thread();
          c.work();
          --depth;
        },
        5ms);
    timer.SetEnabled(true);
    PumpFor(300ms);
    timer.SetEnabled(false);
    EXPECT_GE(ticks, 3);
    EXPECT_EQ(maxDepth, 1);
    EXPECT_TRUE(onQtThread);
  }
}

// The Qt thread was busy for many intervals: one tick when it is back, not one for each interval
// missed; the next follows once that one has returned.
TEST(TickTimerTest, BusyThreadGetsOneTickNotMany) {
  int ticks = 0;
  TickTimer timer([&] { ++ticks; }, 5ms);
  timer.SetEnabled(true);
  QThread::msleep(100);
  QCoreApplication::processEvents();
  EXPECT_EQ(ticks, 1);
  ASSERT_TRUE(PumpUntil([&] { return ticks >= 2; }));
}

// A tick whose wait has ended but that has not run yet is dropped by a disable, also when the
// timer is enabled again before it would run (that starts a fresh wait), and by the timer's end.
TEST(TickTimerTest, ADueTickIsDroppedByDisablingOrDestroying) {
  enum class Then { Disable, DisableAndEnable, Destroy };
  const struct {
    const char* name;
    Then then;
  } cases[] = {
      {"disabled", Then::Disable},
      {"disabled and enabled again", Then::DisableAndEnable},
      {"destroyed", Then::Destroy},
  };
  constexpr auto kInterval = 20ms;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int ticks = 0;
    Clock::time_point tickedAt{};
    auto timer = std::make_unique<TickTimer>(
        [&] {
          ++ticks;
          tickedAt = Clock::now();
        },
        kInterval);
    timer->SetEnabled(true);
    QThread::msleep(60);  // due, but the loop has not run
    Clock::time_point enabledAgain{};
    switch (c.then) {
      case Then::Disable:
        timer->SetEnabled(false);
        break;
      case Then::DisableAndEnable:
        timer->SetEnabled(false);
        timer->SetEnabled(true);
        enabledAgain = Clock::now();
        break;
      case Then::Destroy:
        timer.reset();
        break;
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(ticks, 0);
    if (c.then == Then::DisableAndEnable) {
      ASSERT_TRUE(PumpUntil([&] { return ticks == 1; }));
      EXPECT_GE(tickedAt - enabledAgain, kInterval);
    } else {
      PumpFor(100ms);
      EXPECT_EQ(ticks, 0);
    }
  }
}

// The wait before the next tick starts when the handler returns, not when the tick began.
TEST(TickTimerTest, NextWaitStartsWhenTheHandlerReturns) {
  constexpr auto kInterval = 20ms;
  std::vector<Clock::time_point> starts;
  std::vector<Clock::time_point> ends;
  TickTimer timer(
      [&] {
        starts.push_back(Clock::now());
        QThread::msleep(30);  // longer than the interval
        ends.push_back(Clock::now());
      },
      kInterval);
  timer.SetEnabled(true);
  ASSERT_TRUE(PumpUntil([&] { return starts.size() >= 4; }));
  timer.SetEnabled(false);
  for (size_t i = 1; i < starts.size(); ++i) {
    EXPECT_GE(starts[i] - ends[i - 1], kInterval) << "tick " << i;
  }
}

// Enabling starts a fresh wait: no tick comes before a full interval has passed since.
TEST(TickTimerTest, EnablingStartsAFreshWait) {
  int ticks = 0;
  TickTimer timer([&] { ++ticks; }, 200ms);
  timer.SetEnabled(true);
  PumpFor(120ms);
  timer.SetEnabled(false);
  timer.SetEnabled(true);
  PumpFor(120ms);  // 240 ms after the first enable, 120 ms after the second
  EXPECT_EQ(ticks, 0);
  ASSERT_TRUE(PumpUntil([&] { return ticks == 1; }));
}

// Enabling an enabled timer does not restart its wait, so ticks keep coming.
TEST(TickTimerTest, EnablingAnEnabledTimerChangesNothing) {
  int ticks = 0;
  TickTimer timer([&] { ++ticks; }, 30ms);
  timer.SetEnabled(true);
  const auto end = Clock::now() + 5s;
  while (Clock::now() < end && ticks < 2) {
    timer.SetEnabled(true);
    PumpFor(5ms);
  }
  EXPECT_GE(ticks, 2);
}

// The handler may disable its own timer, disable and enable it again (as a lost connection and a
// login pumped inside the tick do), or destroy it.
TEST(TickTimerTest, HandlerMayDisableEnableOrDestroyItsTimer) {
  enum class Act { Disable, DisableAndEnable, Destroy };
  const struct {
    const char* name;
    Act act;
    int ticksAfter;  // at least, in 300 ms
  } cases[] = {
      {"disable", Act::Disable, 1},
      {"disable and enable again", Act::DisableAndEnable, 3},
      {"destroy", Act::Destroy, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int ticks = 0;
    int depth = 0;
    int maxDepth = 0;
    std::unique_ptr<TickTimer> timer;
    timer = std::make_unique<TickTimer>(
        [&] {
          maxDepth = std::max(maxDepth, ++depth);
          ++ticks;
          switch (c.act) {
            case Act::Disable:
              timer->SetEnabled(false);
              break;
            case Act::DisableAndEnable:
              timer->SetEnabled(false);
              timer->SetEnabled(true);
              PumpFor(20ms);  // no tick of this timer in here
              break;
            case Act::Destroy:
              timer.reset();
              break;
          }
          --depth;
        },
        5ms);
    timer->SetEnabled(true);
    PumpFor(300ms);
    EXPECT_EQ(maxDepth, 1);
    if (c.ticksAfter == 1) {
      EXPECT_EQ(ticks, 1);
    } else {
      EXPECT_GE(ticks, c.ticksAfter);
    }
    EXPECT_EQ(timer == nullptr, c.act == Act::Destroy);
    if (timer != nullptr) timer->SetEnabled(false);
  }
}

// A loop nested in another handler, as a modal box runs one, gets the ticks.
TEST(TickTimerTest, ANestedEventLoopRunsTicks) {
  QEventLoop nested;
  int ticksInside = 0;
  bool inside = false;
  TickTimer timer(
      [&] {
        if (!inside) return;
        if (++ticksInside == 3) nested.quit();
      },
      5ms);
  bool ran = false;
  QTimer::singleShot(0, [&] {
    inside = true;
    timer.SetEnabled(true);
    QTimer::singleShot(5000, &nested, &QEventLoop::quit);  // the limit of this test
    nested.exec();
    inside = false;
    ran = true;
  });
  ASSERT_TRUE(PumpUntil([&] { return ran; }, 10s));
  EXPECT_EQ(ticksInside, 3);
}

// Ticks the handler says would be quiet are passed over, however long the loop runs, until Wake;
// then the ticks come again. Enabling starts a plain wait without asking; the question comes each
// time the handler has returned.
TEST(TickTimerTest, QuietTicksArePassedOverUntilWoken) {
  constexpr auto kInterval = 50ms;
  int ticks = 0;
  int asked = 0;
  int askedBeforeFirstTick = -1;
  std::vector<Clock::time_point> starts;
  std::vector<Clock::time_point> ends;
  TickTimer timer(
      [&] {
        if (ticks++ == 0) askedBeforeFirstTick = asked;
        starts.push_back(Clock::now());
        ends.push_back(Clock::now());
      },
      kInterval);
  std::chrono::milliseconds quiet = 60s;
  timer.SetQuietFor([&] {
    ++asked;
    return quiet;
  });
  timer.SetEnabled(true);
  ASSERT_TRUE(PumpUntil([&] { return ticks == 1; }));
  EXPECT_EQ(askedBeforeFirstTick, 0) << "enabling asks nothing";
  EXPECT_EQ(asked, 1);
  PumpFor(6 * kInterval);
  EXPECT_EQ(ticks, 1) << "quiet intervals passed over";

  quiet = kInterval + 30ms;  // work comes between the ends of the second and third intervals
  timer.Wake();
  ASSERT_TRUE(PumpUntil([&] { return ticks >= 4; }));
  timer.SetEnabled(false);
  EXPECT_EQ(asked, ticks);
  // The ticks after it come when the work does: never sooner than a millisecond after the quiet
  // time.
  for (size_t i = 2; i < starts.size(); ++i) {
    EXPECT_GE(starts[i] - ends[i - 1], quiet + 1ms) << "tick " << i;
  }
}

// How long a wait lasts over a quiet time: to the first millisecond after it, when that is later
// than the end of the interval; never less than the interval nor more than a cap, whatever the
// handler says. Wake on a disabled timer does nothing.
TEST(TickTimerTest, AWaitOverAQuietTimeEndsWhenTheTickHasWork) {
  constexpr auto kInterval = 10ms;
  const struct {
    std::chrono::milliseconds quiet;
    std::chrono::milliseconds wait;
  } cases[] = {
      {-5ms, kInterval},
      {0ms, kInterval},
      {kInterval - 1ms, kInterval},
      {kInterval, kInterval + 1ms},
      {3 * kInterval + 4ms, 3 * kInterval + 5ms},
      {24h, TickTimer::kMostIntervalsWaited * kInterval},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.quiet.count());
    int ticks = 0;
    std::chrono::milliseconds wait{-1};
    TickTimer timer([&] { ++ticks; }, kInterval);
    timer.SetQuietFor([&c] { return c.quiet; });
    timer.Wake();
    timer.SetEnabled(true);
    EXPECT_EQ(timer.WaitLength(), kInterval) << "a fresh wait is one interval";
    ASSERT_TRUE(PumpUntil([&] {
      wait = timer.WaitLength();
      return ticks == 1;
    }));
    EXPECT_EQ(wait, c.wait);
    timer.SetEnabled(false);
    timer.Wake();
    PumpFor(3 * kInterval);
    EXPECT_EQ(ticks, 1);
  }
}

}  // namespace
}  // namespace tilpaxo
