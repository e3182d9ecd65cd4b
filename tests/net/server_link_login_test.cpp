/*
 * Runs the login without a mount against scripted servers and checks the bytes sent, the replies
 * that count as acceptance, the log lines and whether the source connection stays open. A test
 * points the link at a server, calls ConnectSource(), then compares the log with the lists below
 * and the send spy with the expected block. What the server received is asked for only after our
 * side has closed or the script has ended by itself.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "link_fixture.h"

namespace tilpaxo::testing {
namespace {

// The block leaves in one write, yet "headers sent" appears only once the reply is accepted, so it
// tells a successful login from a failed one.
const Lines kLoggedIn = {"connecting...", "password sent", "headers sent"};
// A login that fails after the connection was made. When no connection comes about, the log holds
// SNAFU alone.
const Lines kLoginFailed = {"connecting...", "password sent", "SNAFU"};

// `block` is the password and each header line, every one ended by \r\r\n, then a single \r\n that
// closes the block.
struct BlockCase {
  const char* name;
  std::string password;
  std::vector<std::string> headerLines;
  std::string block;
};

class LoginBlockTest : public LinkTest, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(LoginBlockTest, GoesOutByteForByteInOneWrite) {
  login.password = GetParam().password;
  login.headerLines = GetParam().headerLines;
  FakeServer server(AnswerLogin(kAccepted));
  PointAt(1, server.Port());

  EXPECT_TRUE(link->ConnectSource());
  EXPECT_EQ(Logged(), kLoggedIn);
  // One entry in the spy's list means one send call; a block split over two writes would give two
  // entries and fail.
  ASSERT_EQ(sourceSpy.Offered(), Lines{GetParam().block});
  EXPECT_NE(sourceSpy.calls[0].flags & MSG_NOSIGNAL, 0);

  link->DisconnectSource();
  EXPECT_EQ(server.ReceivedBy(0).value_or("<none>"), GetParam().block);
}

// With no header lines "pw" gives pw\r\r\n\r\n. An empty header line is not dropped but adds its
// own \r\r\n, so {"a", "", "b", ""} puts four line ends between the password's and the last \r\n.
// Blanks and tabs at either end stay as typed.
INSTANTIATE_TEST_SUITE_P(
    Blocks, LoginBlockTest,
    ::testing::Values(
        BlockCase{"Template",
                  "vexmuldor",
                  {"content-type:video/nsv", "icy-name:test"},
                  "vexmuldor\r\r\ncontent-type:video/nsv\r\r\nicy-name:test\r\r\n\r\n"},
        BlockCase{"EmptyTemplate", "pw", {}, "pw\r\r\n\r\n"},
        BlockCase{
            "EmptyLinesKept", "pw", {"a", "", "b", ""}, "pw\r\r\na\r\r\n\r\r\nb\r\r\n\r\r\n\r\n"},
        BlockCase{"LinesUntrimmed",
                  "pw",
                  {"  icy-pub:0 ", "\t"},
                  "pw\r\r\n  icy-pub:0 \r\r\n\t\r\r\n\r\n"},
        BlockCase{"EmptyPassword", "", {"a"}, "\r\r\na\r\r\n\r\n"},
        BlockCase{"PasswordVerbatim", " p&w d ", {}, " p&w d \r\r\n\r\n"}),
    [](const auto& param) { return std::string(param.param.name); });

// `accepted` is false both for a reply that refuses and for one that never completes; the two end
// in the same log and a closed link.
struct ReplyCase {
  const char* name;
  std::string reply;
  bool accepted;
};

class LoginReplyTest : public LinkTest, public ::testing::WithParamInterface<ReplyCase> {};

// The server answers and then keeps the connection open. Once it has answered, the pump gives up
// where no complete reply is expected, so waiting on shows as a failure; elsewhere a safety limit
// keeps a wrong wait from blocking.
TEST_P(LoginReplyTest, CompleteRepliesAreTakenOthersKeepTheLinkWaiting) {
  std::atomic<bool> answered = false;
  FakeServer server([&](Peer& peer) {
    if (peer.ReadUntil("\r\r\n\r\n")) peer.Send(GetParam().reply);
    answered = true;
    peer.ReadToEnd();
  });
  // For accepted cases only the count limit can end the wait, so a reply still on its way is not
  // cut off by `answered`.
  ui.onPump = [&] {
    if ((answered && !GetParam().accepted) || ui.pumpCount > 4000) ui.keepWaiting = false;
  };
  PointAt(1, server.Port());

  EXPECT_EQ(link->ConnectSource(), GetParam().accepted);
  EXPECT_EQ(Logged(), GetParam().accepted ? kLoggedIn : kLoginFailed);
  EXPECT_EQ(link->SourceConnected(), GetParam().accepted);
}

// Blank lines are skipped, and a line counts only once its line feed is there. A line such as
// 250-a announces more; the reply then ends with "250 end" or with a line as short as xy. ICY401
// lacks the blank of a status line and passes as plain text. The length limit leaves out the line
// feed: 16384 characters pass, 16385 do not.
INSTANTIATE_TEST_SUITE_P(
    Replies, LoginReplyTest,
    ::testing::Values(
        ReplyCase{"Accepted", kAccepted, true}, ReplyCase{"BareLf", "OK2\n", true},
        ReplyCase{"NeutralTextAccepted", "Welcome\r\n", true},
        ReplyCase{"IcyOkAccepted", "ICY 200 OK\r\n", true},
        ReplyCase{"HttpOkAccepted", "HTTP/1.1 200 OK\r\n\r\n", true},
        ReplyCase{"StatusWithoutBlankAccepted", "ICY401\r\n", true},
        ReplyCase{"Refusal", "invalid password\r\n", false},
        ReplyCase{"RefusalInAnyCaseInsideALine", "Error: Invalid PASSWORD.\r\n", false},
        ReplyCase{"RefusalInAContinuationLine", "250-welcome\r\n250 invalid password\r\n", false},
        ReplyCase{"IcyErrorStatus", "ICY 401 Service Unavailable\r\n", false},
        ReplyCase{"HttpErrorStatus", "HTTP/1.0 403 Forbidden\r\n\r\n", false},
        ReplyCase{"AfterEmptyLines", "\r\n \r\n\t\r\nOK2\r\n", true},
        ReplyCase{"OnlyEmptyLines", "\r\n\r\n \t \r\n", false},
        ReplyCase{"NoLineFeedYet", "OK2", false},
        ReplyCase{"MultiLine", "250-a\r\n250-b\r\n250 end\r\n", true},
        ReplyCase{"MultiLineEndsShort", "250-a\r\nxy\r\n", true},
        ReplyCase{"MultiLineUnfinished", "250-a\r\n250-b\r\n", false},
        ReplyCase{"LineOf16384", std::string(16384, 'x') + "\n", true},
        ReplyCase{"LineOf16385", std::string(16385, 'x') + "\n", false},
        ReplyCase{"LongLineWithoutEnd", std::string(40000, 'x'), false}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(LinkTest, RefusedConnectLogsSnafuOnly) {
  RefusingPort port;
  PointAt(1, port.Port());
  EXPECT_FALSE(link->ConnectSource());
  EXPECT_EQ(Logged(), Lines{"SNAFU"});
  EXPECT_FALSE(link->SourceConnected());
  EXPECT_TRUE(sourceSpy.calls.empty());
}

TEST_F(LinkTest, NameThatDoesNotResolveLogsSnafuOnly) {
  MakeLink();
  // The .invalid domain is reserved and never resolves, so the result does not depend on which
  // names exist.
  link->SetEndpoints("no-such-host.invalid", 8000, 8001);
  EXPECT_FALSE(link->ConnectSource());
  EXPECT_FALSE(link->SendTitle("t"));
  EXPECT_EQ(Logged(), (Lines{"SNAFU", "meta SNAFU"}));
  EXPECT_FALSE(link->SourceConnected());
  EXPECT_EQ(ui.pumpCount, 0);  // the look-up does not pump
}

TEST_F(LinkTest, ServerClosingBeforeAnyReplyFailsAndClosesTheSource) {
  const FakeServer::Script scripts[] = {
      [](Peer&) {},                                      // closes at once
      [](Peer& peer) { peer.ReadUntil("\r\r\n\r\n"); },  // closes after the block
      [](Peer& peer) {                                   // resets after the block
        peer.ReadUntil("\r\r\n\r\n");
        peer.Reset();
      }};
  for (const auto& script : scripts) {
    ui.log.clear();
    FakeServer server(script);
    PointAt(1, server.Port());
    EXPECT_FALSE(link->ConnectSource());
    EXPECT_EQ(Logged(), kLoginFailed);
    EXPECT_FALSE(link->SourceConnected());
  }
}

TEST_F(LinkTest, ServerThatNeverAnswersWaitsUntilTheProgramCloses) {
  FakeServer server([](Peer& peer) { peer.ReadToEnd(); });
  // Waiting goes on while pumpCount is below 5 and is withdrawn from 5 on, which stands for the
  // program closing.
  ui.onPump = [&] { ui.keepWaiting = ui.pumpCount < 5; };
  PointAt(1, server.Port());
  EXPECT_FALSE(link->ConnectSource());
  EXPECT_EQ(Logged(), kLoginFailed);
  EXPECT_GE(ui.pumpCount, 5);
  // A failed login of our own connection closes it, so the watchdog can try again.
  EXPECT_FALSE(link->SourceConnected());
}

TEST_F(LinkTest, ReplyThenCloseIsAcceptedUntilAWriteFails) {
  // The script returns after its reply, and that closes the server's side of the connection.
  FakeServer server([](Peer& peer) {
    if (peer.ReadUntil("\r\r\n\r\n")) peer.Send("OK2\r\n");
  });
  PointAt(1, server.Port());
  ASSERT_TRUE(link->ConnectSource());
  ASSERT_TRUE(server.ReceivedBy(0).has_value());  // the server has closed
  EXPECT_TRUE(link->SourceConnected());

  const int fd = sourceSpy.lastFd;
  const std::vector<uint8_t> frame(1000, 0x5A);
  bool failed = false;
  // The first write after the close only provokes the reset; one after that fails. No SIGPIPE.
  for (int attempt = 0; attempt < 3 && !failed; ++attempt) {
    try {
      link->WriteFrame(frame);
      EXPECT_TRUE(link->SourceConnected());
      // Without this wait the next write could start before the reset has arrived and be taken as
      // well, using up the three attempts.
      WaitForReset(fd);
    } catch (const SourceWriteError&) {
      failed = true;
    }
  }
  EXPECT_TRUE(failed);
  EXPECT_FALSE(link->SourceConnected());
  // The failed write adds no log line; the caller learns of it from the exception.
  EXPECT_EQ(Logged(), kLoggedIn);
}

TEST_F(LinkTest, ConnectWhileOpenLogsSnafuAndLeavesTheConnection) {
  std::atomic<int> accepted = 0;
  FakeServer server([&](Peer& peer) {
    ++accepted;
    AnswerLogin(kAccepted)(peer);
  });
  PointAt(1, server.Port());
  ASSERT_TRUE(link->ConnectSource());
  // Taken after the first login, to show that the refused second call sends nothing more on the
  // open connection.
  const size_t loginWrites = sourceSpy.calls.size();

  EXPECT_FALSE(link->ConnectSource());
  EXPECT_EQ(Logged(), (Lines{"connecting...", "password sent", "headers sent", "SNAFU"}));
  EXPECT_TRUE(link->SourceConnected());
  EXPECT_EQ(sourceSpy.calls.size(), loginWrites);

  link->WriteFrame({'a', 'b', 'c'});
  link->DisconnectSource();
  const std::optional<std::string> received = server.ReceivedBy(0);
  ASSERT_TRUE(received.has_value());
  EXPECT_EQ(received->substr(received->size() - 3), "abc");
  EXPECT_EQ(accepted, 1);
}

TEST_F(LinkTest, DisconnectWithoutConnectionDoesNothing) {
  MakeLink();
  link->DisconnectSource();
  link->DisconnectSource();
  EXPECT_FALSE(link->SourceConnected());
  EXPECT_TRUE(ui.log.empty());
}

TEST_F(LinkTest, DisconnectEndsTheConnectionInOrder) {
  FakeServer server(AnswerLogin(kAccepted));
  PointAt(1, server.Port());
  ASSERT_TRUE(link->ConnectSource());
  link->DisconnectSource();
  EXPECT_FALSE(link->SourceConnected());
  // The server's read to the end returns only once it sees our side closed.
  EXPECT_TRUE(server.ReceivedBy(0).has_value());
  EXPECT_EQ(Logged(), kLoggedIn);
}

}  // namespace
}  // namespace tilpaxo::testing
