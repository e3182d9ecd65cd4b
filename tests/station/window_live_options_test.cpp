#include "station/window_live_options.h"

#include <gtest/gtest.h>

#include "fake_window.h"

namespace tilpaxo {
namespace {

using testing::FakeWindow;

// The live listener's options are the WaitForLive box and the Password field, read at the moment
// of use; no other box or field stands in for them.
TEST(WindowLiveOptionsTest, ReadsTheWaitForLiveBoxAndThePasswordFieldNow) {
  FakeWindow window;
  const LiveOptions options = WindowLiveOptions(window);

  window.Check(CheckBox::WaitForLive, false);
  window.Check(CheckBox::AutoAdd, true);
  window.edits[EditField::PasswordLabel] = " p&w ";
  window.edits[EditField::URLLabel] = "not the password";
  EXPECT_FALSE(options.waitForLive());
  EXPECT_EQ(options.password(), " p&w ");

  window.Check(CheckBox::WaitForLive, true);
  window.Check(CheckBox::AutoAdd, false);
  window.edits[EditField::PasswordLabel] = "changed";
  EXPECT_TRUE(options.waitForLive());
  EXPECT_EQ(options.password(), "changed");
}

}  // namespace
}  // namespace tilpaxo
