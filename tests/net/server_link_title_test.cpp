#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "link_fixture.h"

namespace tilpaxo::testing {
namespace {

// Reads the request to its empty line and to our close.
void TakeRequest(Peer& peer) {
  peer.ReadToEnd();
}

struct RequestCase {
  const char* name;
  std::string password;
  std::string title;
  std::string firstLine;
};

class TitleRequestTest : public LinkTest, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(TitleRequestTest, GoesOutByteForByteInTwoWritesAndCloses) {
  ui.edits[EditField::PasswordLabel] = GetParam().password;
  FakeServer server(TakeRequest);
  PointAt(server.Port(), 1);

  EXPECT_TRUE(link->SendTitle(GetParam().title));
  EXPECT_EQ(Logged(), Lines{"title sent"});
  const std::string secondLine = "User-Agent:Tilpaxo(Mozilla)\r\n\r\n";
  EXPECT_EQ(titleSpy.Offered(), (Lines{GetParam().firstLine, secondLine}));
  // The server read to the end: the connection was closed by us.
  EXPECT_EQ(server.ReceivedBy(0).value_or("<none>"), GetParam().firstLine + secondLine);
  EXPECT_TRUE(sourceSpy.calls.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Requests, TitleRequestTest,
    ::testing::Values(
        RequestCase{"Plain", "vexmuldor", "My%20clip",
                    "GET /admin.cgi?pass=vexmuldor&mode=updinfo&song=My%20clip HTTP/1.0\r\n"},
        RequestCase{"PasswordUnchanged", "p&w d", "x",
                    "GET /admin.cgi?pass=p&w d&mode=updinfo&song=x HTTP/1.0\r\n"},
        RequestCase{"EmptyPassword", "", "x",
                    "GET /admin.cgi?pass=&mode=updinfo&song=x HTTP/1.0\r\n"},
        RequestCase{"EmptyTitle", "pw", "",
                    "GET /admin.cgi?pass=pw&mode=updinfo&song= HTTP/1.0\r\n"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(LinkTest, EveryTitleUsesAFreshConnection) {
  FakeServer server(TakeRequest);
  PointAt(server.Port(), 1);
  EXPECT_TRUE(link->SendTitle("one"));
  EXPECT_TRUE(link->SendTitle("two"));
  EXPECT_NE(server.ReceivedBy(0).value_or("").find("song=one "), std::string::npos);
  EXPECT_NE(server.ReceivedBy(1).value_or("").find("song=two "), std::string::npos);
  EXPECT_EQ(Logged(), (Lines{"title sent", "title sent"}));
}

TEST_F(LinkTest, RefusedTitleLogsMetaSnafu) {
  RefusingPort port;
  PointAt(port.Port(), 1);
  EXPECT_FALSE(link->SendTitle("x"));
  EXPECT_EQ(Logged(), Lines{"meta SNAFU"});
  EXPECT_TRUE(titleSpy.calls.empty());
}

TEST_F(LinkTest, FailedTitleWriteDoesNotBlockLaterTitles) {
  FakeServer server(TakeRequest);
  PointAt(server.Port(), 1);
  titleSpy.failNextWith = ENOBUFS;  // an error that leaves a connection open
  EXPECT_FALSE(link->SendTitle("one"));
  EXPECT_TRUE(link->SendTitle("two"));
  EXPECT_EQ(Logged(), (Lines{"meta SNAFU", "title sent"}));
  EXPECT_EQ(server.ReceivedBy(0).value_or("<none>"), "");
  EXPECT_NE(server.ReceivedBy(1).value_or("").find("song=two "), std::string::npos);
}

}  // namespace
}  // namespace tilpaxo::testing
