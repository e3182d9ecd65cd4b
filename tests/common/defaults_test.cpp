#include "common/defaults.h"

#include <gtest/gtest.h>

#include "common/int_from_text.h"

namespace tilpaxo {
namespace {

// The numbers are read from the fields' texts when compiling; the window's own reading of the
// texts must give the same.
TEST(Defaults, TextsReadAsTheNumbersThatCodeFallsBackOn) {
  EXPECT_EQ(IntFromText(defaults::kPortText, -1), defaults::kPort);
  EXPECT_EQ(IntFromText(defaults::kSubtitleDurationText, -1), defaults::kSubtitleDuration);
}

}  // namespace
}  // namespace tilpaxo
