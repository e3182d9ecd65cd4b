#include <gtest/gtest.h>

#include <chrono>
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
  MakeLink(LinkTimings{
      .connectStepMs = 5, .connectLimitMs = 200, .replyWaitMs = 5, .titleConnectLimitMs = 200});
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

// A title server that never answers holds a title up to the title's own limits, however long a
// login would wait, and the window is pumped every title step meanwhile (stream ticks run there).
class TitleWaitTest : public LinkTest {
 protected:
  void ExpectPumpedUntilTheLimit(int port, const Lines& logged) {
    MakeLink(LinkTimings{.connectStepMs = 125,
                         .connectLimitMs = 600000,
                         .replyWaitMs = 250,
                         .replyLimitMs = 600000,
                         .titleReplyLimitMs = 300,
                         .titleConnectLimitMs = 300,
                         .titleStepMs = 5});
    PointAt(port, port);
    const auto start = std::chrono::steady_clock::now();
    link->SendTitle("x");
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(Logged(), logged);
    EXPECT_GE(waited, std::chrono::milliseconds(300));
    EXPECT_LT(waited, std::chrono::seconds(30));
    // Pumping every 125 or 250 ms would give two or three.
    EXPECT_GE(ui.pumpCount, 20);
  }
};

TEST_F(TitleWaitTest, ConnectNeverAccepted) {
  FullListener listener;
  ExpectPumpedUntilTheLimit(listener.Port(), Lines{"meta SNAFU"});
  EXPECT_TRUE(titleSpy.calls.empty());
}

// The request went out; an answer that never comes is no refusal.
TEST_F(TitleWaitTest, AnswerNeverComes) {
  FakeServer server([](Peer& peer) { peer.ReadToEnd(); });
  ExpectPumpedUntilTheLimit(server.Port(), Lines{"title sent"});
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
