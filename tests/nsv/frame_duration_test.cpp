#include <gtest/gtest.h>

#include "nsv/nsv_helper.h"

namespace tilpaxo {
namespace {

uint32_t DurationOf(unsigned code) {
  StreamFormat format;
  format.FrameRate = static_cast<uint8_t>(code);
  return FrameDurationUs(format);
}

// Durations worked out by hand from what the codes mean: below 128 whole frames per second;
// above, a base rate of 30, 29.97, 25 or 23.976 frames per second, chosen by the low two bits,
// divided (128 to 191) or multiplied (192 to 255) by 1 to 16. Remainders are dropped.
TEST(FrameDurationUs, AgainstDurationsWorkedOutByHand) {
  const struct {
    unsigned code;
    uint32_t expected;
  } cases[] = {
      {0, 0},  // names no rate
      {1, 1000000}, {2, 500000},  {3, 333333},   {7, 142857},   {24, 41666}, {25, 40000},
      {30, 33333},  {60, 16666},  {64, 15625},   {100, 10000},  {127, 7874},  // whole rates
      {128, 33333}, {129, 33366}, {130, 40000},  {131, 41700},   // 30, 29.97, 25, 23.976
      {132, 66666}, {134, 80000}, {189, 533866}, {191, 667200},  // divided by 2 and by 16
      {192, 33333}, {193, 33366}, {196, 16666},  {198, 20000},   // times 1 and 2
      {252, 2083},  {255, 2606},                                 // times 16
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DurationOf(c.code), c.expected) << "code " << c.code;
  }
}

// A whole rate's frame lasts the most whole microseconds of which that many fit in a second.
TEST(FrameDurationUs, WholeRatesFitASecond) {
  for (uint32_t code = 1; code <= 127; ++code) {
    const uint32_t duration = DurationOf(code);
    EXPECT_LE(duration * code, 1000000u) << "code " << code;
    EXPECT_GT((duration + 1) * code, 1000000u) << "code " << code;
  }
}

TEST(FrameDurationUs, OnlyTheFrameRateCounts) {
  StreamFormat format{{'X', 'V', 'I', 'D'}, {'M', 'P', '3', ' '}, 640, 480, 30};
  EXPECT_EQ(FrameDurationUs(format), 33333u);
}

}  // namespace
}  // namespace tilpaxo
