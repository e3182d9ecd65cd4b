#include "station/window_link_host.h"

#include <gtest/gtest.h>

#include "fake_window.h"

namespace tilpaxo {
namespace {

using testing::FakeWindow;

// The link's host reads the window at the moment of use and hands pumps and reasons to it.
TEST(WindowLinkHostTest, ReadsTheWindowsFieldsNowAndForwardsPumpAndReasons) {
  FakeWindow window;
  WindowLinkHost adapter(window);
  const LinkHost host = adapter.Host();

  window.edits[EditField::PasswordLabel] = " p&w ";
  window.edits[EditField::URLLabel] = "not the password";
  window.headerLines = {"icy-name:x", ""};
  EXPECT_EQ(host.login.Password(), " p&w ");
  EXPECT_EQ(host.login.HeaderLines(), (std::vector<std::string>{"icy-name:x", ""}));

  int pumped = 0;
  window.onPump = [&] { ++pumped; };
  EXPECT_TRUE(host.pump());
  window.keepWaiting = false;  // the program is closing
  EXPECT_FALSE(host.pump());
  EXPECT_EQ(pumped, 2);

  host.showReason("SNAFU: why");
  EXPECT_EQ(window.reasons, std::vector<std::string>{"SNAFU: why"});
}

}  // namespace
}  // namespace tilpaxo
