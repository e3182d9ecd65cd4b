#include "nsv/nsv_helper.h"

namespace tilpaxo {
namespace {

// Base rates of the coded frame-rate codes, as 90 kHz ticks per 1000 frames: 30, 29.97, 25 and
// 23.976 frames per second.
constexpr uint32_t kCodedBase[4] = {3000, 3003, 3600, 3753};

}  // namespace

uint32_t FrameDurationUs(const StreamFormat& format) {
  const uint32_t code = format.FrameRate;
  if (code == 0) return 0;  // no rate; the engine refuses such a stream
  if (code < 128) return 1'000'000u / code;

  const uint32_t base = kCodedBase[code & 0x03u];
  if (code < 192) {
    const uint32_t divisor = ((code - 128) >> 2) + 1;  // base rate divided by this
    return base * 1000u * divisor / 90u;
  }
  const uint32_t multiplier = ((code - 192) >> 2) + 1;  // base rate times this
  return base * 1000u / (90u * multiplier);
}

}  // namespace tilpaxo
