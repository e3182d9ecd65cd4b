/*
 * Drives a TCP server that serves one connection at a time over real sockets, and compares what
 * its handler recorded: blocks, opened and closed counts, reasons for ending. Socket events reach
 * the server through the serving helpers, time through a clock that the tests advance by hand
 * before they call CheckIdle. A port is set before Open, and WatchedFd tells what a loop should
 * wait on, with -1 for nothing.
 */
#include "net/simple_server.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "fake_clock.h"
#include "served_port_fixture.h"

namespace tilpaxo::testing {
namespace {

using std::chrono::milliseconds;

class SimpleServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    port = FreePortPair();
    ASSERT_GT(port, 0);
  }

  bool ServeUntil(const std::function<bool()>& done) { return Serve({&server}, done); }

  int port = -1;
  FakeClock clock{1000};
  RecordingHandler handler;
  int changes = 0;
  // Declared last: it is given the handler, the clock and a callback that writes to changes, so
  // these are built before it and destroyed after it. The port 0 is only a start value; each test
  // sets its own before Open.
  SimpleServer server{0, handler, clock, [this] { ++changes; }};
};

TEST_F(SimpleServerTest, OpensClosesAndOpensAfresh) {
  server.SetBoundPort(port);
  EXPECT_FALSE(PortAnswers(port));
  EXPECT_EQ(server.WatchedFd(), -1);

  server.Open();
  EXPECT_TRUE(server.Listening());
  EXPECT_TRUE(PortAnswers(port));
  EXPECT_GE(server.WatchedFd(), 0);

  // A connection that we close ourselves lingers in TIME_WAIT on this port once its peer closed.
  TestPeer peer(port);
  ASSERT_TRUE(peer.Send("x"));
  ASSERT_TRUE(ServeUntil([&] { return handler.Joined() == "x"; }));
  server.Close();
  EXPECT_TRUE(peer.ClosedWithin(milliseconds(2000)));
  peer.Close();
  EXPECT_FALSE(server.Listening());
  EXPECT_FALSE(server.Serving());
  EXPECT_EQ(server.WatchedFd(), -1);
  EXPECT_FALSE(PortAnswers(port));
  EXPECT_EQ(handler.closed, handler.opened);

  const int changesWhenClosed = changes;
  server.Close();
  EXPECT_EQ(changes, changesWhenClosed) << "closing a closed port changes nothing";

  // The connection that the server closed first still occupies the port in TIME_WAIT, where a bind
  // without address reuse fails; Open must get past that without waiting.
  ASSERT_NO_THROW(server.Open()) << "the port opens again at once";
  EXPECT_TRUE(PortAnswers(port));
  server.Close();
}

TEST_F(SimpleServerTest, PortHeldByAnotherSocketGivesTheOperatorsText) {
  const int other = HoldPort(port);
  ASSERT_GE(other, 0);
  server.SetBoundPort(port);
  try {
    server.Open();
    ADD_FAILURE() << "opened a port that another socket listens on";
  } catch (const ListenError& error) {
    EXPECT_STREQ(error.what(), "Could not bind socket. Address and port are already in use.");
  }
  EXPECT_FALSE(server.Listening());
  EXPECT_EQ(server.WatchedFd(), -1);
  ::close(other);
}

TEST_F(SimpleServerTest, ServesOneConnectionAtATimeInArrivalOrder) {
  server.SetBoundPort(port);
  server.Open();
  TestPeer first(port);
  TestPeer second(port);
  // Both clients send before the server runs. "three" is sent before "two" and must still come out
  // last, because its connection has not been accepted yet.
  ASSERT_TRUE(first.Send("one"));
  ASSERT_TRUE(second.Send("three"));
  ASSERT_TRUE(ServeUntil([&] { return handler.Joined() == "one"; })) << handler.Joined();
  ASSERT_TRUE(first.Send("two"));
  ASSERT_TRUE(ServeUntil([&] { return handler.Joined() == "onetwo"; })) << handler.Joined();

  // The second waits in the listen queue while the first is served.
  ServeFor({&server}, milliseconds(200));
  EXPECT_EQ(handler.Joined(), "onetwo");
  EXPECT_EQ(handler.opened, 1);

  first.Close();
  ASSERT_TRUE(ServeUntil([&] { return handler.Joined() == "onetwothree"; })) << handler.Joined();
  EXPECT_EQ(handler.opened, 2);
  EXPECT_EQ(handler.closed, 1);
}

TEST_F(SimpleServerTest, BlocksAreAtMost32768BytesAndNothingIsLost) {
  server.SetBoundPort(port);
  server.Open();
  std::string sent(300000, '\0');
  // i * 31 alone repeats every 256 bytes, so swapped blocks of 32768 would look alike. The slow
  // term i / 977 tells them apart: byte 0 is 0, byte 32768 is 33.
  for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>(i * 31 + i / 977);
  TestPeer peer(port);
  // Sending needs its own thread: 300000 bytes may not fit the socket buffers, and a send that
  // waits for room would block the thread that serves.
  std::thread sender([&] { peer.Send(sent); });
  const bool all = ServeUntil([&] {
    size_t size = 0;
    for (const std::string& block : handler.blocks) size += block.size();
    return size >= sent.size();
  });
  // Joined before the assertion, which returns on failure; destroying a thread that is still
  // joinable ends the program.
  sender.join();
  ASSERT_TRUE(all);
  EXPECT_EQ(handler.Joined(), sent);
  // 300000 / 32768 is 9.16, so at least ten blocks are needed.
  EXPECT_GT(handler.blocks.size(), 9u);
  for (const std::string& block : handler.blocks) EXPECT_LE(block.size(), 32768u);
}

// Before its handler settles it, a connection has ten seconds in all, however it trickles; once
// settled, it stays while it sends and ends after ten seconds of silence.
TEST_F(SimpleServerTest, UnsettledPeerHasTenSecondsInAllSettledOneTenSecondsOfSilence) {
  server.SetBoundPort(port);
  server.Open();
  TestPeer trickler(port);
  ASSERT_TRUE(ServeUntil([&] { return server.Serving(); }));
  // Nine rounds of one second: each byte is received, yet none extends the limit, which counts
  // from the start of the connection. After the loop 9000 ms have passed, 9999 after the next
  // step, and one more millisecond completes the ten seconds.
  for (int second = 0; second < 9; ++second) {
    clock.Advance(1000);
    ASSERT_TRUE(trickler.Send("x"));
    ASSERT_TRUE(ServeUntil([&] { return handler.Joined().size() == size_t(second) + 1; }));
    server.CheckIdle();
  }
  clock.Advance(999);
  server.CheckIdle();
  EXPECT_TRUE(server.Serving());
  clock.Advance(1);
  server.CheckIdle();
  EXPECT_FALSE(server.Serving());
  EXPECT_TRUE(trickler.ClosedWithin(milliseconds(2000)));
  ASSERT_EQ(handler.ends, std::vector<PortEnd>{PortEnd::LoginTime});

  ServedPeer* served = nullptr;
  handler.onOpened = [&](ServedPeer& peer) { served = &peer; };
  TestPeer next(port);
  ASSERT_TRUE(ServeUntil([&] { return served != nullptr; }));
  served->Settle();
  for (int step = 0; step < 3; ++step) {  // 27 s: every block starts the ten seconds again
    clock.Advance(9000);
    ASSERT_TRUE(next.Send("!"));
    ASSERT_TRUE(ServeUntil([&, step] {
      return handler.Joined() == "xxxxxxxxx" + std::string(size_t(step) + 1, '!');
    }));
    server.CheckIdle();
    EXPECT_TRUE(server.Serving());
  }
  // Silence counts from the last block: after 9999 ms the connection stays, after 10000 it ends.
  clock.Advance(9999);
  server.CheckIdle();
  EXPECT_TRUE(server.Serving());
  clock.Advance(1);
  server.CheckIdle();
  EXPECT_FALSE(server.Serving());
  EXPECT_TRUE(next.ClosedWithin(milliseconds(2000)));
  EXPECT_EQ(handler.ends.back(), PortEnd::Idle);
}

// A connection that has not settled makes way for a newer one once it has had a second; a settled
// one never does.
TEST_F(SimpleServerTest, NewerConnectionReplacesOneThatHasNotSettled) {
  server.SetBoundPort(port);
  server.Open();
  std::vector<ServedPeer*> served;
  handler.onOpened = [&](ServedPeer& peer) { served.push_back(&peer); };
  TestPeer idle(port);
  ASSERT_TRUE(ServeUntil([&] { return served.size() == 1; }));
  TestPeer newer(port);
  ASSERT_TRUE(newer.Send("hello"));
  ServeFor({&server}, milliseconds(100));
  clock.Advance(999);
  server.CheckIdle();
  EXPECT_EQ(handler.opened, 1) << "the first keeps its first second";
  clock.Advance(1);
  server.CheckIdle();
  // No serving happens between CheckIdle and this line: the same call ends the old connection and
  // takes up the waiting one.
  EXPECT_EQ(handler.opened, 2);
  EXPECT_EQ(handler.ends, std::vector<PortEnd>{PortEnd::Replaced});
  EXPECT_TRUE(idle.ClosedWithin(milliseconds(2000)));
  ASSERT_TRUE(ServeUntil([&] { return handler.Joined() == "hello"; }));

  served.back()->Settle();
  TestPeer third(port);
  ServeFor({&server}, milliseconds(100));
  // Five seconds are well past the one second that an unsettled connection gets, but short of the
  // ten seconds of silence that would end a settled one.
  clock.Advance(5000);
  server.CheckIdle();
  EXPECT_EQ(handler.opened, 2) << "a settled connection keeps the port";
  EXPECT_FALSE(third.ClosedWithin(milliseconds(50)));
}

TEST_F(SimpleServerTest, PumpingHandlerIsNotEnteredAgain) {
  server.SetBoundPort(port);
  server.Open();
  TestPeer peer(port);
  // depth counts the calls that are running at the moment, deepest the highest value seen; 2 would
  // mean that the handler was entered from within itself.
  int depth = 0;
  int deepest = 0;
  int watchedInside = 0;
  handler.onReceived = [&](std::string_view) {
    deepest = std::max(deepest, ++depth);
    if (handler.blocks.size() == 1) {
      watchedInside = server.WatchedFd();
      // What a pump inside the handler may do while the next bytes are already there.
      ASSERT_TRUE(peer.Send("b"));
      // Gives "b" time to arrive, so that Readable finds bytes waiting and only the server's own
      // guard keeps it from delivering them here.
      std::this_thread::sleep_for(milliseconds(50));
      server.Readable();
      server.CheckIdle();
    }
    --depth;
  };
  ASSERT_TRUE(ServeUntil([&] { return server.Serving(); }));
  const int connection = server.WatchedFd();
  ASSERT_TRUE(peer.Send("a"));
  ASSERT_TRUE(ServeUntil([&] { return handler.blocks.size() == 2; }));
  EXPECT_EQ(deepest, 1);
  EXPECT_EQ(watchedInside, -1);
  EXPECT_EQ(handler.Joined(), "ab");
  EXPECT_EQ(server.WatchedFd(), connection);
}

TEST_F(SimpleServerTest, PortClosedAndOpenedByThePumpedHandler) {
  server.SetBoundPort(port);
  server.Open();
  // Close ends the very connection whose block is being delivered, and Open starts listening anew
  // before the call returns. When control comes back to the server, it must not go on with the old
  // connection.
  handler.onReceived = [&](std::string_view) {
    server.Close();
    server.Open();
  };
  TestPeer peer(port);
  ASSERT_TRUE(peer.Send("x"));
  ASSERT_TRUE(ServeUntil([&] { return !handler.blocks.empty(); }));
  EXPECT_TRUE(peer.ClosedWithin(milliseconds(2000)));
  EXPECT_TRUE(server.Listening());
  EXPECT_FALSE(server.Serving());
  EXPECT_EQ(handler.closed, 1);

  // The reopened port serves the next connection.
  handler.onReceived = nullptr;
  TestPeer next(port);
  ASSERT_TRUE(next.Send("y"));
  ASSERT_TRUE(ServeUntil([&] { return handler.Joined() == "xy"; }));
}

TEST_F(SimpleServerTest, HandlerCanAnswerAndHangUp) {
  server.SetBoundPort(port);
  server.Open();
  ServedPeer* served = nullptr;
  handler.onOpened = [&](ServedPeer& peer) {
    served = &peer;
    EXPECT_EQ(peer.Send("OK2\r\n"), 5u);
  };
  handler.onReceived = [&](std::string_view block) {
    if (block == "bye") served->Hangup();
  };
  TestPeer peer(port);
  ASSERT_TRUE(peer.Send("bye"));
  ASSERT_TRUE(ServeUntil([&] { return handler.closed == 1; }));
  std::string answer;
  EXPECT_TRUE(peer.ReadUntilClosed(answer));
  EXPECT_EQ(answer, "OK2\r\n");
  EXPECT_FALSE(server.Serving());
  EXPECT_TRUE(server.Listening());
}

TEST_F(SimpleServerTest, AcceptPausesWhileDescriptorsRunOut) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' runtime needs descriptors of its own while none are left, and then reports
  // faults that are not there.
  GTEST_SKIP() << "descriptor exhaustion is not testable under the sanitizers";
#endif
  server.SetBoundPort(port);
  server.Open();
  TestPeer peer(port);
  // The kernel completes the connection before any accept, so the client is connected while the
  // server has done nothing, and its descriptor is taken before the limit falls.
  ASSERT_TRUE(peer.Connected());

  // No descriptor left for the accepted socket.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  // dup returns the lowest free descriptor. With the limit set to that number, all lower ones are
  // in use and none is left: if it is 9, descriptors 0 to 8 are taken and 9 is refused.
  const int lowest = ::dup(0);
  ASSERT_GE(lowest, 0);
  ::close(lowest);
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(lowest);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  server.Readable();
  // Stored, and judged only after the limit is restored, since a check that fails earlier would
  // leave the rest of the program without descriptors.
  const bool paused = server.WatchedFd() == -1 && !server.Serving();
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_TRUE(paused) << "the listening socket is watched no longer";

  clock.Advance(999);
  server.CheckIdle();
  EXPECT_EQ(server.WatchedFd(), -1);
  clock.Advance(1);
  server.CheckIdle();
  EXPECT_GE(server.WatchedFd(), 0);
  EXPECT_TRUE(ServeUntil([&] { return server.Serving(); }));
}

}  // namespace
}  // namespace tilpaxo::testing
