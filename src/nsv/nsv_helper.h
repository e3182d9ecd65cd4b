#pragma once

#include <cstdint>

#include "nsv/nsv_reader.h"

namespace tilpaxo {

// A frame rate as an exact fraction: frames per second = num / den.
struct NsvRate {
  uint32_t num = 0;
  uint32_t den = 1;
};

// What a frame-rate code says: codes 1..127 are whole rates; codes 128..255 take one of four base
// rates (30, 29.97, 25 and 23.976 frames per second, by the code's low two bits) and divide it
// (128..191) or multiply it (192..255) by 1..16 (the next four bits, plus one). Code 0 names no
// rate.
struct NsvRateCode {
  NsvRate base;          // the whole rate itself for codes 1..127
  uint32_t factor = 1;   // 1..16
  bool divided = false;  // base / factor rather than base * factor
};
inline constexpr NsvRate kNsvCodedBaseRates[4] = {{30, 1}, {30000, 1001}, {25, 1}, {24000, 1001}};

constexpr NsvRateCode DecodeNsvRateCode(uint8_t code) {
  if (code < 128) return {{code, 1}, 1, false};
  return {kNsvCodedBaseRates[code & 0x03u], ((code & 0x3Fu) >> 2) + 1u, code < 192};
}

// Microseconds one frame lasts, from the frame-rate code alone. 0 for code 0, which names no rate.
uint32_t FrameDurationUs(const StreamFormat& format);

}  // namespace tilpaxo
