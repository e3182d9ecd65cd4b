/*
 * Checks that a login gives up on a server that never completes a reply, and that a failed login
 * explains itself. Scripted servers stay silent, talk without end, refuse or hang up, while the
 * link runs with shortened limits. After the blocking login returns, the tests compare three
 * things: the terse log lines, the longer reason kept beside them, and the time and pumps the wait
 * took.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "link_fixture.h"

namespace tilpaxo::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

const Lines kLoginFailed = {"connecting...", "password sent", "SNAFU"};

// Reads the login block, sends `first`, then `repeated` over and over until the client goes.
FakeServer::Script TalkWithoutEnd(std::string first, std::string repeated) {
  // The strings are captured by value because the script runs after this function has returned.
  return [first, repeated](Peer& peer) {
    if (!peer.ReadUntil("\r\r\n\r\n") || !peer.Send(first)) return;
    // Whole lines are repeated up to at least 32768 bytes: "\r\n" goes in 16384 times, the 10-byte
    // "123-more\r\n" 3277 times. An empty `repeated` would never fill the chunk and the loop would
    // not end.
    std::string chunk;
    while (chunk.size() < 32768) chunk += repeated;
    // Send fails once the client has closed, which is what ends this loop.
    while (peer.Send(chunk)) {
    }
  };
}

struct EndlessCase {
  const char* name;
  FakeServer::Script script;
};
// GoogleTest finds this overload by argument type and prints the case name in place of the raw
// bytes of the struct.
void PrintTo(const EndlessCase& c, std::ostream* os) {
  *os << c.name;
}

// Servers that take the login block and never complete a reply.
const EndlessCase kEndless[] = {
    {"Silent", [](Peer& peer) { peer.ReadToEnd(); }},
    {"EmptyLines", TalkWithoutEnd("", "\r\n")},
    {"BlankLines", TalkWithoutEnd("", " \t\r\n")},
    {"ContinuationLines", TalkWithoutEnd("123-welcome\r\n", "123-more\r\n")},
};

class EndlessReplyTest : public LinkTest, public ::testing::WithParamInterface<EndlessCase> {};

TEST_P(EndlessReplyTest, TheWholeReplyWaitEndsAtItsLimit) {
  FakeServer server(GetParam().script);
  // The fourth value is the 300 ms reply limit that the reason below quotes; the third makes the
  // reply wait pump in steps of 20 ms.
  MakeLink(LinkTimings{5, 2000, 20, 300, 2000});
  PointAt(1, server.Port());

  const auto start = steady_clock::now();
  EXPECT_FALSE(link->ConnectSource());
  const auto took = steady_clock::now() - start;

  EXPECT_EQ(Logged(), kLoginFailed);
  EXPECT_FALSE(link->SourceConnected());  // closed, so the watchdog tries again
  EXPECT_EQ(ui.reasons, Lines{"SNAFU: no reply to the login from 127.0.0.1:" +
                              std::to_string(server.Port()) + " within 300 ms"});
  EXPECT_GE(took, milliseconds(300));
  // The upper bound is loose to allow for a slow machine; the lower one shows that the wait did
  // not end early.
  EXPECT_LT(took, milliseconds(10000));
  // The connect itself pumps once, so a count of two needs at least one pump from the reply wait.
  EXPECT_GE(ui.pumpCount, 2);  // the window was served meanwhile, talking server or not
}

// The program is asked to close during the reply wait: the wait must notice at its next pump even
// while bytes keep arriving, long before the reply limit.
TEST_P(EndlessReplyTest, ClosingProgramEndsTheWaitWhileTheServerTalks) {
  FakeServer server(GetParam().script);
  // With a reply limit of 60000 ms, a return within 20000 ms can only be due to the closing
  // program.
  MakeLink(LinkTimings{5, 2000, 20, 60000, 2000});
  PointAt(1, server.Port());
  ui.onPump = [&] {
    const Lines logged = ui.LogMessages();
    // Held back until the login block is out, so that the reply wait is abandoned and not the
    // connect.
    if (!logged.empty() && logged.back() == "password sent") ui.keepWaiting = false;
  };

  const auto start = steady_clock::now();
  EXPECT_FALSE(link->ConnectSource());
  EXPECT_LT(steady_clock::now() - start, milliseconds(20000));
  EXPECT_EQ(Logged(), kLoginFailed);
  EXPECT_FALSE(link->SourceConnected());
}

INSTANTIATE_TEST_SUITE_P(Servers, EndlessReplyTest, ::testing::ValuesIn(kEndless),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(LinkTest, AReplyThatCompletesWithinTheLimitIsTaken) {
  // Empty lines first, then the reply: all of it counts against one limit, which it meets.
  FakeServer server(AnswerLogin("\r\n\r\n\r\n" + kAccepted));
  MakeLink(LinkTimings{5, 2000, 20, 5000, 2000});
  PointAt(1, server.Port());
  EXPECT_TRUE(link->ConnectSource());
  EXPECT_TRUE(ui.reasons.empty());
}

struct ReasonCase {
  const char* name;
  FakeServer::Script script;  // null: nothing listens on the port
  std::string reason;         // with PORT for the server's port
};
void PrintTo(const ReasonCase& c, std::ostream* os) {
  *os << c.name;
}

class FailureReasonTest : public LinkTest, public ::testing::WithParamInterface<ReasonCase> {};

TEST_P(FailureReasonTest, TheLogLineStaysAndTheReasonGoesBesideIt) {
  login.password = "s3cret-pw";
  // Declared outside the branches so that whichever one is filled lives until the test ends. The
  // port has to keep answering, or refusing, during the login.
  std::optional<FakeServer> server;
  std::optional<RefusingPort> refusing;
  int port = 0;
  if (GetParam().script) {
    port = server.emplace(GetParam().script).Port();
  } else {
    port = refusing.emplace().Port();
  }
  PointAt(1, port);

  EXPECT_FALSE(link->ConnectSource());
  ASSERT_FALSE(Logged().empty());
  EXPECT_EQ(Logged().back(), "SNAFU");
  std::string expected = GetParam().reason;
  // The port is known only at run time, so it is put in here. A reason without PORT would make
  // replace throw, as find then returns npos.
  expected.replace(expected.find("PORT"), 4, std::to_string(port));
  EXPECT_EQ(ui.reasons, Lines{expected});
  // The password differs from the other text of the login, so finding any part of "s3cret" in the
  // log would mean that it leaked.
  for (const std::string& line : ui.log) EXPECT_EQ(line.find("s3cret"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, FailureReasonTest,
    ::testing::Values(
        ReasonCase{"Refused", nullptr,
                   "SNAFU: cannot connect to 127.0.0.1:PORT: Connection refused"},
        ReasonCase{"ClosedWithoutReply", [](Peer& peer) { peer.ReadUntil("\r\r\n\r\n"); },
                   "SNAFU: 127.0.0.1:PORT closed the connection without a reply to the login "
                   "(wrong password?)"},
        ReasonCase{"RefusalLine", AnswerLogin("Invalid Password\r\n"),
                   "SNAFU: 127.0.0.1:PORT refused the login: Invalid Password"},
        ReasonCase{"ErrorStatus", AnswerLogin("ICY 401 Service Unavailable\r\n"),
                   "SNAFU: 127.0.0.1:PORT refused the login: ICY 401 Service Unavailable"},
        ReasonCase{"OverLongLine", AnswerLogin(std::string(20000, 'x') + "\n"),
                   "SNAFU: a line from 127.0.0.1:PORT is longer than 16384 bytes"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(LinkTest, ShownReplyHasNoControlBytesAndIsCut) {
  // The reply line holds 320 bytes before its line end: 16 of text, 4 of the escape sequence and
  // 300 of filler. The escape byte must turn into "?", and the whole reason, prefix included, must
  // stay under 300 bytes and end in "...".
  FakeServer server(AnswerLogin("invalid password\x1b[2J" + std::string(300, 'y') + "\r\n"));
  PointAt(1, server.Port());
  EXPECT_FALSE(link->ConnectSource());
  ASSERT_EQ(ui.reasons.size(), 1u);
  const std::string& reason = ui.reasons[0];
  EXPECT_EQ(reason.find('\x1b'), std::string::npos);
  EXPECT_NE(reason.find("invalid password?[2J"), std::string::npos);
  EXPECT_EQ(reason.substr(reason.size() - 3), "...");
  EXPECT_LT(reason.size(), 300u);
}

}  // namespace
}  // namespace tilpaxo::testing
