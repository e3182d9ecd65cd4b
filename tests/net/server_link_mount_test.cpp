// The server link on an icecast2 mount: the PUT login and its answers, titles through
// /admin/metadata on the same port, and Server texts that cannot work. Against fake servers.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "link_fixture.h"

namespace tilpaxo::testing {
namespace {

// The PUT carries password and headers together; "headers sent" is logged only once the answer
// lets the stream start.
const Lines kLoggedIn = {"connecting...", "password sent", "headers sent"};
const Lines kLoginFailed = {"connecting...", "password sent", "SNAFU"};
// Basic credentials split at the first colon, so the one inside this password leaves "source" as
// the user name.
constexpr const char* kPassword = "s3cret:pw";
// "source:s3cret:pw" in Base64: it must never reach the log or a reason either.
constexpr const char* kCredentials = "c260pmTqLgOzK1CumXuslg==";

class MountLinkTest : public LinkTest {
 protected:
  MountLinkTest() { login.password = kPassword; }

  // The Server text names the mount; the source port given beside it is not used.
  void PointAtMount(int port, const std::string& mount = "/a.nsv") {
    // An existing link is kept, so a test can move it from one fake server to the next between
    // attempts.
    if (!link) MakeLink();
    link->SetEndpoints("127.0.0.1" + mount, port, 1);
  }

  void ExpectNoSecretShown() const {
    // Both outlets are searched, the log and the reasons, for the plain password, its encoded form
    // and the header name, so an echoed request header is caught too.
    for (const std::vector<std::string>* lines : {&ui.log, &ui.reasons}) {
      for (const std::string& line : *lines) {
        EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
        EXPECT_EQ(line.find(kCredentials), std::string::npos) << line;
        EXPECT_EQ(line.find("Authorization"), std::string::npos) << line;
      }
    }
  }
};

// Reads a request to its empty line, then answers with `answer` and reads on until our close.
FakeServer::Script AnswerRequest(std::string answer) {
  // The answer is captured by copy because the script runs after this function has returned.
  return [answer](Peer& peer) {
    if (peer.ReadUntil("\r\n\r\n")) peer.Send(answer);
    peer.ReadToEnd();
  };
}

TEST_F(MountLinkTest, LogsInWithOnePutOnTheServersPortThenSendsFramesAsIs) {
  login.headerLines = {"content-type:video/nsv", "icy-name:test", "icy-pub:1"};
  FakeServer server(AnswerRequest("HTTP/1.0 200 OK\r\n\r\n"));
  PointAtMount(server.Port());

  ASSERT_TRUE(link->ConnectSource());
  EXPECT_EQ(Logged(), kLoggedIn);
  EXPECT_TRUE(link->SourceConnected());
  // The header lines are renamed on the way: icy-name becomes ice-name and icy-pub becomes
  // ice-public. The request announces neither a length nor chunks, so what follows its empty line
  // is the stream itself.
  const std::string request =
      "PUT /a.nsv HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) +
      "\r\nAuthorization: Basic " + kCredentials +
      "\r\nUser-Agent: Tilpaxo\r\nContent-Type: video/nsv\r\n"
      "ice-name: test\r\nice-public: 1\r\n\r\n";
  ASSERT_EQ(sourceSpy.Offered(), Lines{request});

  EXPECT_TRUE(link->WriteFrame({'N', 'S', 'V', 's'}));
  link->DisconnectSource();
  EXPECT_EQ(server.ReceivedBy(0).value_or("<none>"), request + "NSVs");
  ExpectNoSecretShown();
}

TEST_F(MountLinkTest, PortInThePastedAddressWinsOverThePortField) {
  FakeServer server(AnswerRequest("HTTP/1.0 200 OK\r\n\r\n"));
  MakeLink();
  // Ports 1 and 2 are not the server's, so the login can succeed only through the port written in
  // the address.
  link->SetEndpoints("http://127.0.0.1:" + std::to_string(server.Port()) + "/b.nsv", 1, 2);
  ASSERT_TRUE(link->ConnectSource());
  ASSERT_EQ(sourceSpy.calls.size(), 1u);
  EXPECT_EQ(sourceSpy.calls[0].bytes.rfind("PUT /b.nsv HTTP/1.1\r\n", 0), 0u);
}

struct AnswerCase {
  const char* name;
  std::string answer;  // sent after the request; the server then waits for our close
  bool closeAfter;     // the server closes right after its answer, as icecast2 does on a refusal
  bool accepted;
  std::string reasonHas;
};

class MountAnswerLinkTest : public MountLinkTest,
                            public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(MountAnswerLinkTest, AcceptsOrFailsWithTheReason) {
  const AnswerCase& param = GetParam();
  FakeServer server([&](Peer& peer) {
    if (peer.ReadUntil("\r\n\r\n")) peer.Send(param.answer);
    // When the server stays open, the link cannot take a close as the end of the answer and must
    // decide by the content or give up waiting.
    if (!param.closeAfter) peer.ReadToEnd();
  });
  PointAtMount(server.Port());

  EXPECT_EQ(link->ConnectSource(), param.accepted);
  EXPECT_EQ(Logged(), param.accepted ? kLoggedIn : kLoginFailed);
  EXPECT_EQ(link->SourceConnected(), param.accepted);
  if (param.accepted) {
    EXPECT_TRUE(ui.reasons.empty());
  } else {
    ASSERT_EQ(ui.reasons.size(), 1u);
    EXPECT_EQ(ui.reasons[0].rfind("SNAFU: ", 0), 0u) << ui.reasons[0];
    EXPECT_NE(ui.reasons[0].find(param.reasonHas), std::string::npos) << ui.reasons[0];
  }
  ExpectNoSecretShown();
}

// Follows a status line and ends with the empty line, so what a case appends to it is the body.
const std::string kIcecastHead =
    "Server: Icecast 2.4.4\r\nConnection: Close\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n";

// Silence after 100 Continue is accepted, while silence alone is a failure. The length of 17
// covers "Content-type not " and tells where the body ends though the server stays open. In
// OversizedHead neither long line reaches 16384 bytes, but the whole head has 17 + 10000 + 2 +
// 10000 + 4 = 20023. OK2 would pass the login without a mount; here it yields the hint to leave
// the mount out.
INSTANTIATE_TEST_SUITE_P(
    Answers, MountAnswerLinkTest,
    ::testing::Values(
        AnswerCase{"Ok", "HTTP/1.0 200 OK\r\n\r\n", false, true, ""},
        AnswerCase{"ContinueThenOk",
                   "HTTP/1.1 100 Continue\r\nContent-Length: 0\r\n\r\n"
                   "HTTP/1.0 200 OK\r\n\r\n",
                   false, true, ""},
        // The server waits for the stream after its interim answer.
        AnswerCase{"ContinueThenSilence", "HTTP/1.1 100 Continue\r\n\r\n", false, true, ""},
        AnswerCase{"WrongPassword",
                   "HTTP/1.0 401 Authentication Required\r\n" + kIcecastHead +
                       "You need to authenticate\r\n",
                   true, false, "refused the password for /a.nsv"},
        AnswerCase{"MountInUse", "HTTP/1.0 403 Forbidden\r\n" + kIcecastHead + "Mountpoint in use",
                   true, false,
                   "refused the mount /a.nsv (HTTP/1.0 403 Forbidden): Mountpoint in use"},
        AnswerCase{"ForbiddenWithLengthAndServerStillOpen",
                   "HTTP/1.0 403 Forbidden\r\nContent-Length: 17\r\n\r\nContent-type not allowed",
                   false, false, "(HTTP/1.0 403 Forbidden): Content-type not"},
        AnswerCase{"ContinueThenRefusal",
                   "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.0 401 Authentication Required\r\n\r\n",
                   true, false, "refused the password"},
        AnswerCase{"NotFound", "HTTP/1.1 404 Not Found\r\n\r\nno such thing", true, false,
                   "(HTTP/1.1 404 Not Found): no such thing"},
        AnswerCase{"ShoutcastServer", "OK2\r\nicy-caps:11\r\n\r\n", false, false,
                   "write the host without a mount"},
        AnswerCase{"Garbage", std::string("\x16\x03\x01 binary\n", 11), false, false,
                   "not icecast2's answer"},
        AnswerCase{"OversizedHead",
                   "HTTP/1.0 200 OK\r\n" + std::string(10000, 'x') + "\r\n" +
                       std::string(10000, 'y') + "\r\n\r\n",
                   false, false, "longer than 16384 bytes"},
        AnswerCase{"PartialAnswerThenClose", "HTTP/1.0 200 O", true, false,
                   "closed the connection without answering the login to /a.nsv"},
        AnswerCase{"NoAnswer", "", false, false, "no answer to the login to /a.nsv"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(MountLinkTest, TitleGoesToTheAdminPageOfTheSamePortWithTheCredentials) {
  FakeServer server(AnswerRequest("HTTP/1.0 200 OK\r\n\r\n"));
  // The & in the mount must become %26, or it would start a new query parameter; the slash stays.
  PointAtMount(server.Port(), "/live&more.nsv");
  // No source login comes first: a title uses a connection of its own. The text arrives escaped
  // already and goes in as it is; escaping it again would turn %20 into %2520.
  EXPECT_TRUE(link->SendTitle("My%20clip"));
  EXPECT_EQ(Logged(), Lines{"title sent"});
  const std::string request =
      "GET /admin/metadata?mode=updinfo&mount=/live%26more.nsv&song=My%20clip HTTP/1.0\r\n"
      "Host: 127.0.0.1:" +
      std::to_string(server.Port()) + "\r\nAuthorization: Basic " + kCredentials +
      "\r\nUser-Agent: Tilpaxo\r\n\r\n";
  EXPECT_EQ(titleSpy.Offered(), Lines{request});
  // The script reads until our close, so this also shows that SendTitle() ends its connection
  // itself.
  EXPECT_EQ(server.ReceivedBy(0).value_or("<none>"), request);
}

TEST_F(MountLinkTest, RefusedTitleLogsMetaSnafuWithTheReason) {
  const struct {
    std::string answer;
    std::string reasonHas;
  } cases[] = {
      {"HTTP/1.0 401 Authentication Required\r\n\r\n",
       "refused the password for the title of "
       "/a.nsv"},
      {"HTTP/1.0 400 Bad Request\r\n\r\n", "refused the title: HTTP/1.0 400 Bad Request"},
  };
  for (const auto& c : cases) {
    ui.log.clear();
    ui.reasons.clear();
    FakeServer server(AnswerRequest(c.answer));
    PointAtMount(server.Port());
    EXPECT_FALSE(link->SendTitle("t"));
    EXPECT_EQ(Logged(), Lines{"meta SNAFU"});
    ASSERT_EQ(ui.reasons.size(), 1u);
    EXPECT_NE(ui.reasons[0].find(c.reasonHas), std::string::npos) << ui.reasons[0];
  }
  ExpectNoSecretShown();
}

TEST_F(MountLinkTest, TextThatCannotWorkFailsEveryLoginAndTitleWithItsReasonWithoutConnecting) {
  // Counts the connections the server accepted; it must stay at zero while the address is
  // unusable.
  std::atomic<int> connections = 0;
  FakeServer server([&](Peer& peer) {
    ++connections;
    peer.ReadToEnd();
  });
  MakeLink();
  // The server's real port stands in the address and in both fields, so an attempt through any of
  // them would be counted.
  link->SetEndpoints("https://127.0.0.1:" + std::to_string(server.Port()) + "/a.nsv", server.Port(),
                     server.Port());
  EXPECT_FALSE(link->ConnectSource());
  EXPECT_FALSE(link->SendTitle("t"));
  EXPECT_EQ(Logged(), (Lines{"SNAFU", "meta SNAFU"}));
  ASSERT_EQ(ui.reasons.size(), 2u);
  EXPECT_NE(ui.reasons[0].find("SNAFU: the server address \"https://...\" is not supported"),
            std::string::npos)
      << ui.reasons[0];
  EXPECT_FALSE(link->SourceConnected());
  EXPECT_EQ(connections, 0);

  // The next start's text counts again.
  ui.log.clear();
  // A plain host brings back the login without a mount, on the source port given last.
  link->SetEndpoints("127.0.0.1", 1, server.Port());
  EXPECT_FALSE(link->ConnectSource());  // the fake server never answers the SHOUTcast block
  EXPECT_EQ(Logged(), kLoginFailed);
  // The count covers the whole test, so this single connection belongs to the last login.
  EXPECT_EQ(connections, 1);
}

// A watchdog login after a refusal takes the mount once the other source has left.
TEST_F(MountLinkTest, LoginRefusedAsInUseSucceedsOnceTheMountIsFree) {
  // The count outlives a connection, as the script runs anew for each one: login 1 gets the 403
  // and a close, login 2 the 200.
  std::atomic<int> logins = 0;
  FakeServer server([&](Peer& peer) {
    if (!peer.ReadUntil("\r\n\r\n")) return;
    if (++logins == 1) {
      peer.Send("HTTP/1.0 403 Forbidden\r\n" + kIcecastHead + "Mountpoint in use");
      return;
    }
    peer.Send("HTTP/1.0 200 OK\r\n\r\n");
    peer.ReadToEnd();
  });
  PointAtMount(server.Port());
  EXPECT_FALSE(link->ConnectSource());
  EXPECT_FALSE(link->SourceConnected());
  // No new SetEndpoints() call is needed: the refused login closed its connection and kept the
  // address, so the same call can simply be repeated.
  EXPECT_TRUE(link->ConnectSource());
  EXPECT_EQ(Logged(), (Lines{"connecting...", "password sent", "SNAFU", "connecting...",
                             "password sent", "headers sent"}));
}

}  // namespace
}  // namespace tilpaxo::testing
