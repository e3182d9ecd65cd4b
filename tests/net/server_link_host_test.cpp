#include <gtest/gtest.h>

#include <string>

#include "link_fixture.h"

namespace tilpaxo::testing {
namespace {

// A host without a window: its login texts are plain fields, it has no events to pump and nowhere
// to show a reason. Its waits simply go on, and failures still log their lines.
TEST_F(LinkTest, AHostWithoutPumpOrReasonsLogsInAndReportsFailuresInTheLog) {
  login.password = "first";
  login.headerLines = {"icy-name:a"};
  ServerLink bare(LinkHost{login, {}, {}}, log, kFast);
  FakeServer server(AnswerLogin(kAccepted));
  bare.SetEndpoints("127.0.0.1", 1, server.Port());

  EXPECT_TRUE(bare.ConnectSource());
  bare.DisconnectSource();
  // The texts are read at each login, not when the link was made.
  login.password = "second";
  login.headerLines = {};
  EXPECT_TRUE(bare.ConnectSource());
  bare.DisconnectSource();
  EXPECT_EQ(server.ReceivedBy(0).value_or("<none>"), "first\r\r\nicy-name:a\r\r\n\r\n");
  EXPECT_EQ(server.ReceivedBy(1).value_or("<none>"), "second\r\r\n\r\n");

  RefusingPort refusing;
  bare.SetEndpoints("127.0.0.1", refusing.Port(), refusing.Port());
  EXPECT_FALSE(bare.ConnectSource());
  EXPECT_FALSE(bare.SendTitle("t"));
  EXPECT_EQ(Logged(), (Lines{"connecting...", "password sent", "headers sent", "connecting...",
                             "password sent", "headers sent", "SNAFU", "meta SNAFU"}));
  EXPECT_EQ(ui.pumpCount, 0);
  EXPECT_TRUE(ui.reasons.empty());
}

}  // namespace
}  // namespace tilpaxo::testing
