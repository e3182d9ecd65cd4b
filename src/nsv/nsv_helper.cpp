#include "nsv/nsv_helper.h"

namespace tilpaxo {

uint32_t FrameDurationUs(const StreamFormat& format) {
  const uint8_t code = format.FrameRate;
  if (code == 0) return 0;  // no rate; the engine refuses such a stream
  if (code < 128) return 1'000'000u / code;

  // The coded rates are timed by their base rate in whole 90 kHz ticks per 1000 frames: 3000,
  // 3003, 3600 and 3753 (23.976 rounded down).
  const NsvRateCode rate = DecodeNsvRateCode(code);
  const uint32_t base = 90'000u * rate.base.den / rate.base.num;
  if (rate.divided) return base * 1000u * rate.factor / 90u;
  return base * 1000u / (90u * rate.factor);
}

}  // namespace tilpaxo
