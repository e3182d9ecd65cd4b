/*
 * Drives the watchdog that logs a streaming run in again once its connection is gone. The tests
 * call Run directly, with a fake window and link, and read the outcome from their counters, timers
 * and flags. A login pumps the window while it waits, so whatever a test puts into window.onPump
 * runs inside Run; that is how a nested run, a stop in mid-login and a throwing handler are
 * brought about. After a login that holds, the stream timer goes on first and the after-login
 * callback is told second.
 */
#include "engine/reconnect_watchdog.h"

#include <stdexcept>
#include <tuple>

#include <gtest/gtest.h>

#include "fake_source_link.h"
#include "fake_window.h"

namespace tilpaxo {
namespace {

using testing::FakeSourceLink;
using testing::FakeWindow;
using Entries = std::vector<std::string>;

// The order of the members matters: link is built on window, watchdog on both, and the watchdog's
// callbacks use the flags declared before it. A test steers the watchdog by changing streaming,
// which is read afresh whenever the callback is asked.
class ReconnectWatchdogTest : public ::testing::Test {
 protected:
  FakeWindow window;
  FakeSourceLink link{window};
  bool streaming = true;
  int resumed = 0;                  // logins that the after-login callback heard of
  bool timerOnWhenResumed = false;  // the stream timer, as the callback found it
  ReconnectWatchdog watchdog{window, link, [this] { return streaming; },
                             [this] {
                               ++resumed;
                               timerOnWhenResumed = window.IsTimerEnabled(WindowTimer::StreamTimer);
                             }};
};

TEST_F(ReconnectWatchdogTest, LogsInOnlyWhenDisconnectedWhileStreaming) {
  const std::tuple<bool, bool, bool> cases[] = {
      {false, true, true}, {true, true, false}, {false, false, false}, {true, false, false}};
  for (const auto& [connected, isStreaming, logsIn] : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::make_tuple(connected, isStreaming)));
    link.connected = connected;
    streaming = isStreaming;
    // The cases share one fixture. A stream timer left on by the first case's login would fail the
    // second, which expects it off; the counters keep growing, so they are compared by difference.
    window.timers.clear();
    const int connectsBefore = link.connects;
    const int resumedBefore = resumed;
    watchdog.Run();
    EXPECT_EQ(link.connects - connectsBefore, logsIn ? 1 : 0);
    EXPECT_EQ(window.IsTimerEnabled(WindowTimer::StreamTimer), logsIn);
    EXPECT_EQ(resumed - resumedBefore, logsIn ? 1 : 0);
  }
}

TEST_F(ReconnectWatchdogTest, ASuccessfulLoginEnablesTheStreamTimerAndChangesNothingElse) {
  window.SetEditText(EditField::NowPlaying, "/clips/now.nsv");
  // Edited since the start: the login still goes where the start pointed the link.
  window.SetEditText(EditField::URLLabel, "192.0.2.1");
  window.SetEditText(EditField::PortLabel, "9999");
  window.SetTimerEnabled(WindowTimer::MemoTimer, true);
  window.queue = {"x", "y", "z"};
  window.fileSelected = 1;
  // Taken after the edits above, so that the comparison shows only what Run itself does to the
  // fields.
  const auto editsBefore = window.edits;
  watchdog.Run();
  EXPECT_EQ(link.connects, 1);
  EXPECT_TRUE(window.IsTimerEnabled(WindowTimer::StreamTimer));
  EXPECT_TRUE(window.IsTimerEnabled(WindowTimer::MemoTimer));
  EXPECT_EQ(window.edits, editsBefore);
  EXPECT_EQ(window.queue, (Entries{"x", "y", "z"}));
  EXPECT_EQ(window.fileSelected, 1);
  EXPECT_TRUE(window.log.empty());
  EXPECT_EQ(link.disconnects, 0);
  EXPECT_EQ(link.endpointChanges, 0);
  // The callback hears of it once the stream timer runs again.
  EXPECT_EQ(resumed, 1);
  EXPECT_TRUE(timerOnWhenResumed);
}

TEST_F(ReconnectWatchdogTest, AFailedLoginLeavesTheStreamTimerOffAndIsTriedAgainNextRun) {
  link.connectSucceeds = false;
  for (int run = 1; run <= 3; ++run) {
    watchdog.Run();
    EXPECT_EQ(link.connects, run);
    EXPECT_FALSE(window.IsTimerEnabled(WindowTimer::StreamTimer));
  }
  EXPECT_EQ(resumed, 0);
  link.connectSucceeds = true;
  watchdog.Run();
  EXPECT_TRUE(window.IsTimerEnabled(WindowTimer::StreamTimer));
  watchdog.Run();  // connected now: no further login
  // Three failed runs and one successful run make 4; the fifth finds the link connected and adds
  // none.
  EXPECT_EQ(link.connects, 4);
  EXPECT_EQ(resumed, 1);
}

TEST_F(ReconnectWatchdogTest, ARunDuringThePumpedLoginStartsNoSecondLogin) {
  // Whether or not the link counts as connected while its login waits.
  for (const bool reportsConnected : {true, false}) {
    SCOPED_TRACE(reportsConnected);
    link.reportsConnectedWhileLoggingIn = reportsConnected;
    // The pass before left the link connected, and Run would then have no login to make.
    link.connected = false;
    link.connects = 0;
    int nestedRuns = 0;
    window.onPump = [&] {
      // A nested login would pump again and come back here. This return ends that recursion, so a
      // second login shows up as a wrong connect count.
      if (nestedRuns++ > 0) return;
      EXPECT_TRUE(watchdog.LoginInProgress());
      watchdog.Run();
    };
    watchdog.Run();
    EXPECT_EQ(link.connects, 1);
    EXPECT_FALSE(watchdog.LoginInProgress());
    EXPECT_TRUE(window.IsTimerEnabled(WindowTimer::StreamTimer));
  }
}

TEST_F(ReconnectWatchdogTest, AStopDuringThePumpedLoginLeavesNoConnectionAndNoStreamTimer) {
  // Streaming turns false only after Run has decided to log in. The login still succeeds, so Run
  // has to ask again afterwards and close the connection it has just made.
  window.onPump = [&] {
    streaming = false;
    window.SetTimerEnabled(WindowTimer::MemoTimer, false);
  };
  watchdog.Run();
  EXPECT_EQ(link.connects, 1);
  EXPECT_FALSE(window.IsTimerEnabled(WindowTimer::StreamTimer));
  EXPECT_EQ(link.disconnects, 1);
  EXPECT_FALSE(link.SourceConnected());
  EXPECT_EQ(resumed, 0);
}

TEST_F(ReconnectWatchdogTest, AFailureOutOfTheLoginLeavesItFreeToTryAgain) {
  // Only the watchdog's own guard is looked at here, not whether the link says it is connected.
  link.reportsConnectedWhileLoggingIn = false;
  window.onPump = [] { throw std::runtime_error("handler failed"); };
  EXPECT_THROW(watchdog.Run(), std::runtime_error);
  EXPECT_FALSE(watchdog.LoginInProgress());
  window.onPump = nullptr;
  watchdog.Run();
  // The attempt that threw counts as well, so the second connect is the retry.
  EXPECT_EQ(link.connects, 2);
  EXPECT_TRUE(window.IsTimerEnabled(WindowTimer::StreamTimer));
  EXPECT_EQ(resumed, 1);
}

}  // namespace
}  // namespace tilpaxo
