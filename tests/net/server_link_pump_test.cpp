#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link_fixture.h"

namespace tilpaxo::testing {
namespace {

TEST_F(LinkTest, EvenAnImmediateConnectPumpsOnce) {
  FakeServer server(AnswerTitle());
  PointAt(server.Port(), 1);
  // Pumps before the request is written belong to the connect.
  int pumpsBeforeTheRequest = 0;
  ui.onPump = [&] {
    if (titleSpy.calls.empty()) ++pumpsBeforeTheRequest;
  };
  ASSERT_TRUE(link->SendTitle("x"));
  EXPECT_EQ(pumpsBeforeTheRequest, 1);
}

TEST_F(LinkTest, PendingConnectCountsAsOpenAndIsAbandonedAtTheLimit) {
  FullListener listener;
  MakeLink(LinkTimings{5, 200, 5});
  PointAt(listener.Port(), listener.Port());
  std::vector<bool> openDuringWait;
  ui.onPump = [&] { openDuringWait.push_back(link->SourceConnected()); };

  EXPECT_FALSE(link->ConnectSource());
  EXPECT_EQ(Logged(), Lines{"SNAFU"});
  EXPECT_FALSE(link->SourceConnected());
  ASSERT_GT(openDuringWait.size(), 1u);  // it waited in steps, pumping after each
  EXPECT_EQ(openDuringWait, std::vector<bool>(openDuringWait.size(), true));

  ui.onPump = nullptr;
  EXPECT_FALSE(link->SendTitle("x"));
  EXPECT_EQ(Logged(), (Lines{"SNAFU", "meta SNAFU"}));
}

TEST_F(LinkTest, ClosingProgramAbandonsAPendingConnectAtOnce) {
  FullListener listener;
  MakeLink(LinkTimings{5, 600000, 5});
  PointAt(listener.Port(), listener.Port());
  ui.keepWaiting = false;

  EXPECT_FALSE(link->ConnectSource());
  EXPECT_EQ(ui.pumpCount, 1);
  EXPECT_FALSE(link->SourceConnected());
  EXPECT_FALSE(link->SendTitle("x"));
  EXPECT_EQ(ui.pumpCount, 2);
  EXPECT_EQ(Logged(), (Lines{"SNAFU", "meta SNAFU"}));
}

TEST_F(LinkTest, PumpThatThrowsLeavesNothingBehind) {
  FullListener listener;
  PointAt(listener.Port(), listener.Port());
  ui.onPump = [] { throw std::runtime_error("handler failed"); };
  EXPECT_FALSE(link->ConnectSource());
  EXPECT_FALSE(link->SourceConnected());
  EXPECT_EQ(Logged(), Lines{"SNAFU"});
}

}  // namespace
}  // namespace tilpaxo::testing
