#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tilpaxo::nsvmux {

// A frame rate as an exact fraction, frames per second = num / den.
struct FrameRate {
  int64_t num = 0;
  int64_t den = 1;

  double Value() const { return static_cast<double>(num) / static_cast<double>(den); }
  std::string Text() const;  // "30" or "30000/1001"
};

// The exact rate an NSV frame-rate code names, as DecodeNsvRateCode reads the code. Code 0 names
// no rate.
std::optional<FrameRate> RateOfCode(uint8_t code);

// The code for an exact rate; a whole rate 1..127 is always written as itself.
std::optional<uint8_t> CodeForRate(const FrameRate& rate);

// Reads "30", "30000/1001" (exact) or "29.97" (matches the rate that rounds to it at the
// precision given). The rate returned is the exact rate of the code found.
struct RateChoice {
  FrameRate rate;
  uint8_t code = 0;
};
std::optional<RateChoice> ParseRate(const std::string& text);

// For an input's own measured rate: the nearest expressible rate within 0.5 %.
std::optional<RateChoice> NearestExpressibleRate(const FrameRate& measured);

}  // namespace tilpaxo::nsvmux
