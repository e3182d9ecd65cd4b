#include <gtest/gtest.h>

#include "nsv/nsv_helper.h"

namespace tilpaxo {
namespace {

uint32_t DurationOf(unsigned code) {
  StreamFormat format;
  format.FrameRate = static_cast<uint8_t>(code);
  return FrameDurationUs(format);
}

TEST(FrameDurationUs, CodedRates) {
  const struct {
    unsigned code;
    uint32_t expected;
  } cases[] = {
      {25, 40000},   {30, 33333},  {100, 10000}, {127, 7874},  {128, 33333},
      {129, 33366},  {130, 40000}, {131, 41700}, {132, 66666}, {134, 80000},
      {191, 667200}, {192, 33333}, {196, 16666}, {255, 2606},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DurationOf(c.code), c.expected) << "code " << c.code;
  }
}

TEST(FrameDurationUs, WholeFramesPerSecond) {
  for (unsigned code = 1; code <= 127; ++code) {
    EXPECT_EQ(DurationOf(code), 1000000u / code) << "code " << code;
  }
}

TEST(FrameDurationUs, CodeZeroHasNoDuration) {
  EXPECT_EQ(DurationOf(0), 0u);
}

TEST(FrameDurationUs, OnlyTheFrameRateCounts) {
  StreamFormat format{{'X', 'V', 'I', 'D'}, {'M', 'P', '3', ' '}, 640, 480, 30};
  EXPECT_EQ(FrameDurationUs(format), 33333u);
}

}  // namespace
}  // namespace tilpaxo
