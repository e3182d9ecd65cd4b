/*
 * Sends titles to a scripted server and checks the request bytes, the verdict drawn from the
 * answer, and the recovery after a failure. A title opens its own connection, writes the request
 * in two pieces, waits a limited time for an answer and closes. The spy on the title socket shows
 * what was offered to each write, while the server's record shows what arrived. Source port 1 is a
 * filler here, as no login takes place.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <ostream>
#include <string>

#include "link_fixture.h"

namespace tilpaxo::testing {
namespace {

struct RequestCase {
  const char* name;
  std::string password;
  // Goes into the request exactly as given: "My%20clip" is neither encoded again nor decoded, so
  // the caller must pass a title that is already encoded.
  std::string title;
  std::string firstLine;
};

class TitleRequestTest : public LinkTest, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(TitleRequestTest, GoesOutByteForByteInTwoWritesAndCloses) {
  login.password = GetParam().password;
  FakeServer server(AnswerTitle());
  PointAt(server.Port(), 1);

  EXPECT_TRUE(link->SendTitle(GetParam().title));
  EXPECT_EQ(Logged(), Lines{"title sent"});
  const std::string secondLine = "User-Agent:Tilpaxo(Mozilla)\r\n\r\n";
  // The spy keeps the writes apart, which the server's record of one joined stream cannot do.
  EXPECT_EQ(titleSpy.Offered(), (Lines{GetParam().firstLine, secondLine}));
  // The server read to the end: the connection was closed by us.
  EXPECT_EQ(server.ReceivedBy(0).value_or("<none>"), GetParam().firstLine + secondLine);
  // The title must leave the socket of the source connection untouched.
  EXPECT_TRUE(sourceSpy.calls.empty());
}

// In the password, bytes that would alter the query or the request line are percent-encoded: "p&w"
// becomes "p%26w", since a bare "&" would end the value, and a line break becomes "%0D%0A". Other
// bytes, 0xE9 among them, pass unchanged.
INSTANTIATE_TEST_SUITE_P(
    Requests, TitleRequestTest,
    ::testing::Values(
        RequestCase{"Plain", "vexmuldor", "My%20clip",
                    "GET /admin.cgi?pass=vexmuldor&mode=updinfo&song=My%20clip HTTP/1.0\r\n"},
        RequestCase{"PlainPasswordBytesUnchanged", "Ab9-_.~!$'()*,;:@/?\xE9", "x",
                    "GET /admin.cgi?pass=Ab9-_.~!$'()*,;:@/?\xE9&mode=updinfo&song=x "
                    "HTTP/1.0\r\n"},
        RequestCase{"PasswordBytesThatChangeTheQueryEncoded", "p&w d+%#=", "x",
                    "GET /admin.cgi?pass=p%26w%20d%2B%25%23%3D&mode=updinfo&song=x HTTP/1.0\r\n"},
        RequestCase{"PasswordLineBreaksCannotAddHeaders", "pw\r\nX-Evil: 1", "x",
                    "GET /admin.cgi?pass=pw%0D%0AX-Evil:%201&mode=updinfo&song=x HTTP/1.0\r\n"},
        RequestCase{"EmptyPassword", "", "x",
                    "GET /admin.cgi?pass=&mode=updinfo&song=x HTTP/1.0\r\n"},
        RequestCase{"EmptyTitle", "pw", "",
                    "GET /admin.cgi?pass=pw&mode=updinfo&song= HTTP/1.0\r\n"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(LinkTest, EveryTitleUsesAFreshConnection) {
  FakeServer server(AnswerTitle());
  PointAt(server.Port(), 1);
  EXPECT_TRUE(link->SendTitle("one"));
  EXPECT_TRUE(link->SendTitle("two"));
  // The space after the title is the one before "HTTP/1.0", so the match covers the whole title
  // and not just its beginning.
  EXPECT_NE(server.ReceivedBy(0).value_or("").find("song=one "), std::string::npos);
  EXPECT_NE(server.ReceivedBy(1).value_or("").find("song=two "), std::string::npos);
  EXPECT_EQ(Logged(), (Lines{"title sent", "title sent"}));
}

struct AnswerCase {
  const char* name;
  FakeServer::Script script;
  bool sent;
  std::string reason;  // beside "meta SNAFU"; PORT for the server's port
};
void PrintTo(const AnswerCase& c, std::ostream* os) {
  *os << c.name;
}

class TitleAnswerTest : public LinkTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(TitleAnswerTest, OnlyAnErrorStatusFailsTheTitle) {
  FakeServer server(GetParam().script);
  // The fifth value limits the wait for an answer to 300 ms, which keeps the NoAnswerInTime case
  // short.
  MakeLink(LinkTimings{5, 2000, 5, 2000, 300});
  PointAt(server.Port(), 1);

  EXPECT_EQ(link->SendTitle("x"), GetParam().sent);
  EXPECT_EQ(Logged(), Lines{GetParam().sent ? "title sent" : "meta SNAFU"});
  // Stays empty for a title that counts as sent, so the comparison below also proves that no
  // reason was given.
  Lines reasons;
  if (!GetParam().reason.empty()) {
    std::string reason = GetParam().reason;
    reason.replace(reason.find("PORT"), 4, std::to_string(server.Port()));
    reasons.push_back(reason);
  }
  EXPECT_EQ(ui.reasons, reasons);
  // Either way the request went out whole, and the connection was closed by us.
  EXPECT_NE(server.ReceivedBy(0).value_or("").find("song=x HTTP/1.0\r\n"), std::string::npos);
}

// Error statuses 400, 401 and 404 fail the title, whether they start with HTTP or ICY. Status 200,
// text without a status line, a close without an answer and silence all count as sent, because the
// request itself went out.
INSTANTIATE_TEST_SUITE_P(
    Answers, TitleAnswerTest,
    ::testing::Values(
        AnswerCase{"Ok", AnswerTitle("HTTP/1.0 200 OK"), true, ""},
        AnswerCase{"WrongPassword", AnswerTitle("HTTP/1.0 401 Authentication Required"), false,
                   "meta SNAFU: 127.0.0.1:PORT refused the title: HTTP/1.0 401 Authentication "
                   "Required"},
        AnswerCase{"NoSourceYet", AnswerTitle("HTTP/1.1 400 Source does not exist"), false,
                   "meta SNAFU: 127.0.0.1:PORT refused the title: HTTP/1.1 400 Source does not "
                   "exist"},
        AnswerCase{"IcyError", AnswerTitle("ICY 404 Not Found"), false,
                   "meta SNAFU: 127.0.0.1:PORT refused the title: ICY 404 Not Found"},
        AnswerCase{"OtherTextIsNoRefusal", AnswerTitle("<html>updated</html>"), true, ""},
        AnswerCase{"ClosedWithoutAnswer", [](Peer& peer) { peer.ReadUntil("\r\n\r\n"); }, true, ""},
        AnswerCase{"NoAnswerInTime", [](Peer& peer) { peer.ReadToEnd(); }, true, ""}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(LinkTest, RefusedTitleLogsMetaSnafu) {
  RefusingPort port;
  PointAt(port.Port(), 1);
  EXPECT_FALSE(link->SendTitle("x"));
  EXPECT_EQ(Logged(), Lines{"meta SNAFU"});
  EXPECT_EQ(ui.reasons, Lines{"meta SNAFU: cannot connect to 127.0.0.1:" +
                              std::to_string(port.Port()) + ": Connection refused"});
  // The connect failed, so no write may have been tried.
  EXPECT_TRUE(titleSpy.calls.empty());
}

TEST_F(LinkTest, FailedTitleWriteDoesNotBlockLaterTitles) {
  FakeServer server(AnswerTitle());
  PointAt(server.Port(), 1);
  // Affects one write: the first title fails on it, and the second goes through on a new
  // connection.
  titleSpy.failNextWith = ENOBUFS;  // an error that leaves a connection open
  EXPECT_FALSE(link->SendTitle("one"));
  EXPECT_TRUE(link->SendTitle("two"));
  EXPECT_EQ(Logged(), (Lines{"meta SNAFU", "title sent"}));
  EXPECT_EQ(server.ReceivedBy(0).value_or("<none>"), "");
  EXPECT_NE(server.ReceivedBy(1).value_or("").find("song=two "), std::string::npos);
}

}  // namespace
}  // namespace tilpaxo::testing
