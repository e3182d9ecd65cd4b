// The QtCore host both front ends share: the window timers on the Qt thread, ticks through the
// handler runner, and the pump.
#include "host/host_core.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tilpaxo {
namespace {

using namespace std::chrono_literals;

// Runs the Qt event loop until `done` holds or `limit` has passed; true when it holds.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
  QDeadlineTimer deadline(limit);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  }
  return true;
}

// Short timers so that the ticks come quickly; what each handler saw is recorded.
class HostCoreTest : public ::testing::Test {
 protected:
  struct Tick {
    std::string timer;
    bool insideRunner;
    bool onQtThread;
  };

  HostCore::Handlers Handlers() {
    return {
        .streamTimerTimer = [this] { Record("stream"); },
        .memoTimerTimer = [this] { Record("memo"); },
        .failed = [this](const std::string& what) { failures_.push_back(what); },
        .afterOutermost = [this] { ++afterOutermost_; },
        .streamTimerQuietFor = {},  // every stream tick wakes the thread
    };
  }

  void Record(const std::string& timer) {
    ticks_.push_back(
        {timer, core_->Busy(), QThread::currentThread() == QCoreApplication::instance()->thread()});
    if (onTick_) onTick_(timer);
  }

  int Count(const std::string& timer) const {
    int count = 0;
    for (const Tick& tick : ticks_) count += tick.timer == timer ? 1 : 0;
    return count;
  }

  std::vector<Tick> ticks_;
  std::vector<std::string> failures_;
  int afterOutermost_ = 0;
  std::function<void(const std::string&)> onTick_;
  std::unique_ptr<HostCore> core_;
};

TEST_F(HostCoreTest, MemoTimerIsAPreciseFiveSecondTimerThatStartsDisabled) {
  core_ = std::make_unique<HostCore>(Handlers());
  EXPECT_EQ(core_->MemoTimer().interval(), 5000);
  EXPECT_EQ(core_->MemoTimer().timerType(), Qt::PreciseTimer);
  EXPECT_FALSE(core_->IsTimerEnabled(WindowTimer::MemoTimer));
  EXPECT_FALSE(core_->IsTimerEnabled(WindowTimer::StreamTimer));
}

TEST_F(HostCoreTest, EnablingMemoTimerAgainKeepsItsRunningInterval) {
  core_ = std::make_unique<HostCore>(Handlers());
  core_->SetTimerEnabled(WindowTimer::MemoTimer, true);
  QThread::msleep(60);
  core_->SetTimerEnabled(WindowTimer::MemoTimer, true);
  // Started afresh it would have (nearly) the whole 5000 ms left again.
  EXPECT_LE(core_->MemoTimer().remainingTime(), 4950);
  EXPECT_TRUE(core_->IsTimerEnabled(WindowTimer::MemoTimer));
  core_->SetTimerEnabled(WindowTimer::MemoTimer, false);
  EXPECT_FALSE(core_->IsTimerEnabled(WindowTimer::MemoTimer));
}

TEST_F(HostCoreTest, BothTimersTickOnTheQtThreadThroughTheRunner) {
  core_ = std::make_unique<HostCore>(Handlers(), 20ms, 30ms);
  core_->SetTimerEnabled(WindowTimer::StreamTimer, true);
  core_->SetTimerEnabled(WindowTimer::MemoTimer, true);
  EXPECT_TRUE(core_->IsTimerEnabled(WindowTimer::StreamTimer));
  ASSERT_TRUE(PumpUntil([this] { return Count("stream") >= 3 && Count("memo") >= 3; }));
  core_->SetTimerEnabled(WindowTimer::StreamTimer, false);
  core_->SetTimerEnabled(WindowTimer::MemoTimer, false);
  for (const Tick& tick : ticks_) {
    EXPECT_TRUE(tick.insideRunner) << tick.timer;
    EXPECT_TRUE(tick.onQtThread) << tick.timer;
  }
  EXPECT_EQ(afterOutermost_, static_cast<int>(ticks_.size())) << "once after every tick";

  // Disabled: no further tick runs, not even one already handed over.
  const size_t before = ticks_.size();
  PumpUntil([] { return false; }, 150ms);
  EXPECT_EQ(ticks_.size(), before);
}

// The real re-entrancy: a queue-timer tick waits on the network and pumps; stream ticks run inside
// it; one of them asks for the end. The wait gives up, and the end is acted on once, after the
// outer tick has returned.
TEST_F(HostCoreTest, AnEndAskedForInsideAPumpedWaitIsActedOnAfterTheOuterHandler) {
  bool memoWaiting = false;
  int innerStreamTicks = 0;
  bool waitGaveUp = false;
  int afterOutermostDuringWait = -1;
  onTick_ = [&](const std::string& timer) {
    if (timer == "memo") {
      core_->SetTimerEnabled(WindowTimer::MemoTimer, false);
      core_->SetTimerEnabled(WindowTimer::StreamTimer, true);
      memoWaiting = true;
      QDeadlineTimer deadline(10s);
      while (!deadline.hasExpired()) {
        QThread::msleep(5);
        if (!core_->ProcessMessages()) {
          waitGaveUp = true;
          break;
        }
      }
      memoWaiting = false;
      afterOutermostDuringWait = afterOutermost_;
    } else if (memoWaiting && ++innerStreamTicks == 3) {
      core_->RequestEnd();
    }
  };
  int endsActedOn = 0;
  HostCore::Handlers handlers = Handlers();
  handlers.afterOutermost = [&] {
    ++afterOutermost_;
    if (core_->EndRequested()) {
      ++endsActedOn;
      core_->Finish();
    }
  };
  core_ = std::make_unique<HostCore>(std::move(handlers), 20ms, 30ms);
  core_->SetTimerEnabled(WindowTimer::MemoTimer, true);
  ASSERT_TRUE(PumpUntil([&] { return core_->Finished(); }));

  EXPECT_TRUE(waitGaveUp);
  EXPECT_EQ(innerStreamTicks, 3) << "every stream tick ran inside the waiting memo tick";
  EXPECT_EQ(Count("stream"), 3);
  EXPECT_EQ(afterOutermostDuringWait, 0) << "nothing acted on while the outer tick waited";
  EXPECT_EQ(afterOutermost_, 1);
  EXPECT_EQ(endsActedOn, 1);
  EXPECT_FALSE(core_->IsTimerEnabled(WindowTimer::StreamTimer));
  EXPECT_FALSE(core_->IsTimerEnabled(WindowTimer::MemoTimer));
}

TEST_F(HostCoreTest, ATickThatFailsIsReportedAndTheTimerGoesOn) {
  HostCore::Handlers handlers = Handlers();
  int ticks = 0;
  handlers.streamTimerTimer = [&ticks] {
    if (++ticks == 1) throw std::runtime_error("tick broke");
  };
  core_ = std::make_unique<HostCore>(std::move(handlers), 20ms, 30ms);
  core_->SetTimerEnabled(WindowTimer::StreamTimer, true);
  ASSERT_TRUE(PumpUntil([&ticks] { return ticks >= 2; }));
  EXPECT_EQ(failures_, std::vector<std::string>{"tick broke"});
  EXPECT_FALSE(core_->Busy());
}

TEST_F(HostCoreTest, ProcessMessagesDispatchesPostedTasksAndSaysWhenToGiveUp) {
  core_ = std::make_unique<HostCore>(Handlers());
  bool ran = false;
  PostToQtThread([&ran] { ran = true; });
  EXPECT_FALSE(ran) << "posted, not run in place";
  EXPECT_TRUE(core_->ProcessMessages());
  EXPECT_TRUE(ran);
  core_->RequestEnd();
  EXPECT_FALSE(core_->ProcessMessages());
  EXPECT_EQ(afterOutermost_, 1) << "requested while idle: acted on at once";
}

// The stream timer passes over ticks the station calls quiet; any other handler (a command, a
// posted one, the memo timer) may have given it work, and the next tick comes at an interval's
// end as usual.
TEST_F(HostCoreTest, AnyOtherHandlerEndsAQuietSpellOfTheStreamTimer) {
  enum class By { Run, Post, MemoTick };
  const struct {
    const char* name;
    By by;
  } cases[] = {
      {"a command", By::Run}, {"a posted handler", By::Post}, {"the memo timer", By::MemoTick}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ticks_.clear();
    HostCore::Handlers handlers = Handlers();
    handlers.streamTimerQuietFor = [] { return 60s; };
    // Long enough that the most a wait passes over outlasts every wait of this test.
    core_ = std::make_unique<HostCore>(std::move(handlers), 100ms, 200ms);
    core_->SetTimerEnabled(WindowTimer::StreamTimer, true);
    ASSERT_TRUE(PumpUntil([this] { return Count("stream") == 1; }));
    PumpUntil([] { return false; }, 400ms);
    ASSERT_EQ(Count("stream"), 1);
    switch (c.by) {
      case By::Run:
        core_->Run([] {});
        break;
      case By::Post:
        core_->PostHandler([] {});
        break;
      case By::MemoTick:
        core_->SetTimerEnabled(WindowTimer::MemoTimer, true);
        break;
    }
    ASSERT_TRUE(PumpUntil([this] { return Count("stream") == 2; }));
    core_.reset();
  }
}

TEST_F(HostCoreTest, NoHandlerRunsOnceFinished) {
  core_ = std::make_unique<HostCore>(Handlers(), 20ms, 30ms);
  core_->SetTimerEnabled(WindowTimer::StreamTimer, true);
  core_->SetTimerEnabled(WindowTimer::MemoTimer, true);
  core_->Finish();
  EXPECT_FALSE(core_->IsTimerEnabled(WindowTimer::StreamTimer));
  EXPECT_FALSE(core_->IsTimerEnabled(WindowTimer::MemoTimer));
  bool ran = false;
  core_->Run([&ran] { ran = true; });
  PumpUntil([] { return false; }, 150ms);
  EXPECT_FALSE(ran);
  EXPECT_TRUE(ticks_.empty());
}

}  // namespace
}  // namespace tilpaxo

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
