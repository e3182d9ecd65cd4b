/*
 * Checks the mapping between frame rates and the one-byte NSV frame rate code in both directions.
 * ParseRate takes what a user types and refuses a rate without a code, while
 * NearestExpressibleRate allows a measured rate some deviation. The codes are also held against
 * the frame duration the reader uses.
 */
#include "nsvmux/frame_rate_code.h"

#include <gtest/gtest.h>

#include <cmath>

#include "nsv/nsv_helper.h"

namespace tilpaxo::nsvmux {
namespace {

struct RateCase {
  const char* text;
  int code;  // 0: NSV cannot express it
};

TEST(FrameRateCode, ParsesRatesToTheirCodes) {
  const RateCase cases[] = {
      {"30", 30},          {"1", 1},
      {"127", 127},        {"25", 25},
      {"30000/1001", 129}, {"29.97", 129},
      {"24000/1001", 131}, {"23.976", 131},
      {"23.98", 131},      {"60000/1001", 197},
      {"59.94", 197},      {"12.5", 134},
      {"25/2", 134},       {"150", 208},
      {"480", 252},        {"60/2", 30},
      {"30.0", 30},        {"0", 0},
      {"128", 0},          {"33.3", 0},
      {"7/3", 0},          {"1000", 0},
      {"-30", 0},          {"", 0},
      {"abc", 0},          {"30/0", 0},
      {"29.9", 0},         {"30/", 0},
  };
  for (const RateCase& c : cases) {
    const auto choice = ParseRate(c.text);
    // 0 marks a refusal in the table; it is not a code that ParseRate returns.
    if (c.code == 0) {
      EXPECT_FALSE(choice.has_value()) << c.text;
    } else {
      ASSERT_TRUE(choice.has_value()) << c.text;
      EXPECT_EQ(choice->code, c.code) << c.text;
    }
  }
}

TEST(FrameRateCode, EveryCodeNamesTheRateWhoseFrameTheReaderTimes) {
  EXPECT_FALSE(RateOfCode(0).has_value());
  // An int counter, since a uint8_t would wrap from 255 to 0 and the loop would never end.
  for (int code = 1; code <= 255; ++code) {
    const auto rate = RateOfCode(static_cast<uint8_t>(code));
    ASSERT_TRUE(rate.has_value()) << code;
    StreamFormat format;
    format.FrameRate = static_cast<uint8_t>(code);
    // Microseconds per frame: code 30 gives about 33,333, with about 11 allowed either way.
    const double exactUs = 1e6 / rate->Value();
    // The reader's 23.976 base is 3753/90 ms, a little short of 1001/24: 0.02 % apart.
    EXPECT_NEAR(FrameDurationUs(format), exactUs, exactUs * 0.0003 + 1.0) << code;
    // Codes for rates that another code also names map back to one of them.
    const auto back = CodeForRate(*rate);
    ASSERT_TRUE(back.has_value()) << code;
    // Compares rates, not codes, because two codes may name the same rate.
    EXPECT_EQ(RateOfCode(*back)->Value(), rate->Value()) << code;
  }
}

TEST(FrameRateCode, MeasuredRatesSnapToTheNearestCodeWithinHalfAPercent) {
  EXPECT_EQ(NearestExpressibleRate({2997, 100})->code, 129);
  // 30 lies only 0.1 % from code 129's 29.97, yet must stay 30: the nearest code wins, not the
  // first within the margin.
  EXPECT_EQ(NearestExpressibleRate({30, 1})->code, 30);
  EXPECT_EQ(NearestExpressibleRate({2400, 100})->code, 24);
  EXPECT_FALSE(NearestExpressibleRate({1000, 1}).has_value());
  EXPECT_FALSE(NearestExpressibleRate({0, 0}).has_value());
}

}  // namespace
}  // namespace tilpaxo::nsvmux
