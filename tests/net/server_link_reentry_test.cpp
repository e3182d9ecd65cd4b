/*
 * Calls back into a link from inside its own pumped waits and pins down how the inner and outer
 * calls settle. A test hooks an action onto a chosen pump, starts a blocking login or title, and
 * lets the action disconnect, log in, write a frame or send a title before the outer call returns.
 * The expected log order is the main evidence, since lines of the inner call land between those of
 * the outer one. The hook has to be in place before the blocking call starts.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "link_fixture.h"

namespace tilpaxo::testing {
namespace {

// Handlers that run inside the link's pumped waits and call back into it.
class ReentryTest : public LinkTest {
 protected:
  // Runs action once, at the first pump (nested waits pump too).
  void AtFirstPump(std::function<void()> action) {
    ui.onPump = [this, action = std::move(action)] {
      if (fired) return;
      // Set before the action runs: a login or title started by the action pumps again and would
      // otherwise start the action once more from within itself.
      fired = true;
      action();
    };
  }
  // Runs action once, at the first pump of the login reply wait.
  void AtFirstReplyWaitPump(std::function<void()> action) {
    ui.onPump = [this, action = std::move(action)] {
      const Lines logged = ui.LogMessages();
      // The last log line tells the phase. While it is "password sent", the login block is out and
      // no verdict has been logged, so the pumps of the connect are passed over.
      if (fired || logged.empty() || logged.back() != "password sent") return;
      fired = true;
      action();
    };
  }

  bool fired = false;
};

// Reads the login block, then answers only when the test says so.
FakeServer::Script AnswerWhenReleased() {
  return [](Peer& peer) {
    // The reply is held until the test calls Go, so the nested call finishes while the outer login
    // is still unanswered.
    if (peer.ReadUntil("\r\r\n\r\n") && peer.WaitForGo()) peer.Send(kAccepted);
    peer.ReadToEnd();
  };
}

TEST_F(ReentryTest, DisconnectDuringTheReplyWait) {
  FakeServer server([](Peer& peer) { peer.ReadToEnd(); });
  PointAt(1, server.Port());
  AtFirstReplyWaitPump([&] { link->DisconnectSource(); });

  EXPECT_FALSE(link->ConnectSource());
  EXPECT_EQ(Logged(), (Lines{"connecting...", "password sent", "SNAFU"}));
  EXPECT_FALSE(link->SourceConnected());
  EXPECT_TRUE(server.ReceivedBy(0).has_value());  // our side really closed
}

TEST_F(ReentryTest, SecondLoginDuringTheReplyWaitFailsAndTheFirstGoesOn) {
  std::atomic<int> accepted = 0;
  FakeServer server([&](Peer& peer) {
    ++accepted;
    AnswerWhenReleased()(peer);
  });
  PointAt(1, server.Port());
  // Starts as true, so the false expected below can come only from a nested login that ran and
  // failed.
  bool nested = true;
  AtFirstReplyWaitPump([&] {
    nested = link->ConnectSource();
    server.Go();
  });

  EXPECT_TRUE(link->ConnectSource());
  EXPECT_FALSE(nested);
  // The SNAFU is the nested login's. It has no "connecting..." of its own, and the server counts a
  // single connection, so the refusal came before a second one was opened.
  EXPECT_EQ(Logged(), (Lines{"connecting...", "password sent", "SNAFU", "headers sent"}));
  EXPECT_TRUE(link->SourceConnected());
  link->DisconnectSource();
  EXPECT_TRUE(server.ReceivedBy(0).has_value());
  EXPECT_EQ(accepted, 1);
}

TEST_F(ReentryTest, NewLoginDuringTheReplyWaitIsLeftAlone) {
  std::atomic<int> accepted = 0;
  FakeServer server([&](Peer& peer) {
    // The old value decides: the first connection sees 0 and stays unanswered, the second sees 1
    // and is accepted.
    if (accepted++ == 0) {
      peer.ReadToEnd();  // the first login is never answered
    } else {
      AnswerLogin(kAccepted)(peer);
    }
  });
  PointAt(1, server.Port());
  bool nested = false;
  AtFirstReplyWaitPump([&] {
    // Giving up the first login makes room for the second; without this the nested call would be
    // refused, as in the test above.
    link->DisconnectSource();
    nested = link->ConnectSource();
  });

  EXPECT_FALSE(link->ConnectSource());
  EXPECT_TRUE(nested);
  EXPECT_EQ(Logged(), (Lines{"connecting...", "password sent", "connecting...", "password sent",
                             "headers sent", "SNAFU"}));
  // The outer failure must not close the connection that the nested login made.
  ASSERT_TRUE(link->SourceConnected());
  link->WriteFrame({'x', 'y', 'z'});
  link->DisconnectSource();
  const std::string second = server.ReceivedBy(1).value_or("<none>");
  EXPECT_EQ(second.substr(second.size() - 3), "xyz");
}

TEST_F(ReentryTest, TitleDuringTheReplyWait) {
  FakeServer source(AnswerWhenReleased());
  FakeServer titles(AnswerTitle());
  PointAt(titles.Port(), source.Port());
  bool titleSent = false;
  AtFirstReplyWaitPump([&] {
    titleSent = link->SendTitle("x");
    source.Go();
  });

  EXPECT_TRUE(link->ConnectSource());
  EXPECT_TRUE(titleSent);
  EXPECT_EQ(Logged(), (Lines{"connecting...", "password sent", "title sent", "headers sent"}));
  EXPECT_NE(titles.ReceivedBy(0).value_or("").find("song=x "), std::string::npos);
}

TEST_F(ReentryTest, DisconnectDuringAPendingConnect) {
  FullListener listener;
  PointAt(listener.Port(), listener.Port());
  AtFirstPump([&] { link->DisconnectSource(); });

  EXPECT_FALSE(link->ConnectSource());
  EXPECT_EQ(Logged(), Lines{"SNAFU"});
  EXPECT_FALSE(link->SourceConnected());
  EXPECT_EQ(ui.pumpCount, 1);
}

TEST_F(ReentryTest, FrameDuringAPendingConnectIsRefusedWithoutHarm) {
  FullListener listener;
  MakeLink(LinkTimings{5, 200, 5});
  PointAt(listener.Port(), listener.Port());
  bool refused = false;
  AtFirstPump([&] {
    try {
      link->WriteFrame({1, 2, 3});
    } catch (const SourceWriteError&) {
      refused = true;
    }
    EXPECT_TRUE(link->SourceConnected());
  });

  EXPECT_FALSE(link->ConnectSource());  // the connect itself runs on to its limit
  EXPECT_TRUE(refused);
  EXPECT_TRUE(sourceSpy.calls.empty());
  // More than one pump shows that the connect went on waiting after the refused frame.
  EXPECT_GT(ui.pumpCount, 1);
  EXPECT_EQ(Logged(), Lines{"SNAFU"});
}

TEST_F(ReentryTest, SecondLoginDuringTheConnectFailsAndTheFirstGoesOn) {
  FakeServer server(AnswerLogin(kAccepted));
  PointAt(1, server.Port());
  bool nested = true;
  AtFirstPump([&] { nested = link->ConnectSource(); });

  EXPECT_TRUE(link->ConnectSource());
  EXPECT_FALSE(nested);
  // "connecting..." is logged once the connect is through, so the SNAFU of the login nested in
  // that connect comes first.
  EXPECT_EQ(Logged(), (Lines{"SNAFU", "connecting...", "password sent", "headers sent"}));
  EXPECT_TRUE(link->SourceConnected());
}

TEST_F(ReentryTest, SecondTitleDuringATitleConnectFailsAndTheFirstGoesOn) {
  FakeServer server(AnswerTitle());
  PointAt(server.Port(), 1);
  bool nested = true;
  AtFirstPump([&] { nested = link->SendTitle("inner"); });

  EXPECT_TRUE(link->SendTitle("outer"));
  EXPECT_FALSE(nested);
  EXPECT_EQ(Logged(), (Lines{"meta SNAFU", "title sent"}));
  EXPECT_NE(server.ReceivedBy(0).value_or("").find("song=outer "), std::string::npos);
}

TEST_F(ReentryTest, LinkGoneAfterAnAbandonedReplyWait) {
  FakeServer server([](Peer& peer) { peer.ReadToEnd(); });
  PointAt(1, server.Port());
  AtFirstReplyWaitPump([&] { ui.keepWaiting = false; });
  EXPECT_FALSE(link->ConnectSource());
  EXPECT_EQ(Logged(), (Lines{"connecting...", "password sent", "SNAFU"}));
  link.reset();  // the program ends; nothing of the link may run on
  EXPECT_TRUE(server.ReceivedBy(0).has_value());
}

}  // namespace
}  // namespace tilpaxo::testing
