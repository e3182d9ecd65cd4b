// The memo timer's two jobs together: auto-add first, then the reconnect watchdog, whatever
// auto-add did.
#include "station/memo_tick.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "fake_source_link.h"
#include "fake_window.h"

namespace tilpaxo {
namespace {

using testing::FakeSourceLink;
using testing::FakeWindow;

class MemoTickTest : public ::testing::Test {
 protected:
  MemoTickTest() {
    window.fileDirectory = "/clips";
    SetFiles(3);
  }
  void SetFiles(int count) {
    window.files.clear();
    for (int i = 0; i < count; ++i) window.files.push_back("f" + std::to_string(i) + ".nsv");
  }

  FakeWindow window;
  FakeSourceLink link{window};
  bool streaming = true;
  MemoTick tick{window, link, [this] { return streaming; }, 4242};
};

TEST_F(MemoTickTest, AVanishedDirectoryOnlyStopsAdding) {
  window.Check(CheckBox::AutoAdd, true);
  tick.AutoAdd().SetFileListRefresh([&] { window.files.clear(); });
  tick.Run();
  EXPECT_TRUE(window.queue.empty());
  EXPECT_EQ(link.connects, 1);  // the watchdog still ran
}

TEST_F(MemoTickTest, WatchdogRunsAfterAutoAddWhateverItDid) {
  struct Case {
    int queued;
    bool autoAdd;
    int files;
  };
  const Case cases[] = {{0, true, 3}, {3, true, 3}, {0, false, 3}, {0, true, 0}};
  for (const Case& c : cases) {
    window.queue.assign(static_cast<size_t>(c.queued), "queued");
    window.Check(CheckBox::AutoAdd, c.autoAdd);
    SetFiles(c.files);
    link.connected = false;
    const int before = link.connects;
    size_t queueAtLogin = 0;
    window.onPump = [&] { queueAtLogin = window.queue.size(); };
    tick.Run();
    EXPECT_EQ(link.connects, before + 1);
    EXPECT_EQ(queueAtLogin, window.queue.size());  // A had finished before the login
  }
}

// The watchdog's own guard against a second login is tested with it; here the nested run's
// auto-add still tops the queue up while the login waits.
TEST_F(MemoTickTest, ARunDuringThePumpedLoginStartsNoSecondLoginButMayAdd) {
  window.Check(CheckBox::AutoAdd, true);
  window.queue = {"a", "b", "c"};
  int nestedRuns = 0;
  window.onPump = [&] {
    if (nestedRuns++ > 0) return;  // the nested login would pump again
    EXPECT_TRUE(tick.LoginInProgress());
    window.queue.pop_back();  // the engine took a file meanwhile
    tick.Run();
  };
  tick.Run();
  EXPECT_EQ(link.connects, 1);
  EXPECT_EQ(window.queue.size(), 3u);  // the nested run topped the queue up
  EXPECT_FALSE(tick.LoginInProgress());
  EXPECT_TRUE(window.IsTimerEnabled(WindowTimer::StreamTimer));
}

TEST_F(MemoTickTest, AfterStopNeitherJobRuns) {
  window.Check(CheckBox::AutoAdd, true);
  streaming = false;
  window.SetTimerEnabled(WindowTimer::MemoTimer, false);
  // The host fires the handler only while its timer is enabled.
  const auto hostTick = [&] {
    if (window.IsTimerEnabled(WindowTimer::MemoTimer)) tick.Run();
  };
  for (int run = 0; run < 5; ++run) hostTick();
  EXPECT_TRUE(window.queue.empty());
  EXPECT_EQ(link.connects, 0);
  // Even a stray run after the stop never logs in.
  tick.Run();
  EXPECT_EQ(link.connects, 0);
  EXPECT_FALSE(window.IsTimerEnabled(WindowTimer::StreamTimer));
}

// A reconnect counts when the run had lost its stream timer and the watchdog set it going again.
TEST_F(MemoTickTest, CountsOnlyTheLoginsThatBroughtALostRunBack) {
  // streaming, the stream timer before the tick, the connection before it, the login succeeds
  const std::tuple<bool, bool, bool, bool, int> cases[] = {
      {true, false, false, true, 1},   // lost and logged in again
      {true, false, false, false, 0},  // lost, the login failed
      {true, true, true, true, 0},     // on the air: no login
      {true, false, true, true, 0},    // connected, timer off: the watchdog has nothing to do
      {false, false, false, true, 0},  // stopped: no login
  };
  for (const auto& [isStreaming, timerOn, connected, succeeds, counted] : cases) {
    SCOPED_TRACE(
        ::testing::PrintToString(std::make_tuple(isStreaming, timerOn, connected, succeeds)));
    streaming = isStreaming;
    window.SetTimerEnabled(WindowTimer::StreamTimer, timerOn);
    link.connected = connected;
    link.connectSucceeds = succeeds;
    const uint32_t before = tick.Reconnects();
    tick.Run();
    EXPECT_EQ(tick.Reconnects() - before, static_cast<uint32_t>(counted));
  }
}

}  // namespace
}  // namespace tilpaxo
