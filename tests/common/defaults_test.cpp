#include "common/defaults.h"

#include <gtest/gtest.h>

#include "common/int_from_text.h"

namespace tilpaxo {
namespace {

// The fields hold texts and the code falls back on numbers: both must name the same value.
TEST(Defaults, TextsReadAsTheNumbersThatCodeFallsBackOn) {
  EXPECT_EQ(IntFromText(defaults::kPortText, -1), defaults::kPort);
  EXPECT_EQ(IntFromText(defaults::kSubtitleDurationText, -1), defaults::kSubtitleDuration);
}

}  // namespace
}  // namespace tilpaxo
