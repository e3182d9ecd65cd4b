/*
 * Translates between exact frame rates, user text and one-byte NSV codes. RateOfCode is the one
 * place that decodes a code; the searches run it over the code range and compare the results, so
 * the reverse direction needs no table of its own. Exact matching compares num and den separately,
 * which works because both sides have been reduced first. Parsing and the nearest-rate search
 * return the rate of the code they found, so the two halves of a RateChoice agree.
 */
#include "nsvmux/frame_rate_code.h"

#include <cmath>
#include <cstdlib>
#include <numeric>

#include "nsv/nsv_helper.h"

namespace tilpaxo::nsvmux {
namespace {

FrameRate Reduced(int64_t num, int64_t den) {
  const int64_t divisor = std::gcd(num, den);
  // The gcd is 0 only when both numbers are 0; that pair is returned unchanged because it cannot
  // be divided.
  return divisor == 0 ? FrameRate{num, den} : FrameRate{num / divisor, den / divisor};
}

bool AllDigits(const std::string& text) {
  // Nine digits at most keep the later atoll calls within range.
  if (text.empty() || text.size() > 9) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

std::string FrameRate::Text() const {
  if (den == 1) return std::to_string(num);
  return std::to_string(num) + "/" + std::to_string(den);
}

std::optional<FrameRate> RateOfCode(uint8_t code) {
  if (code == 0) return std::nullopt;
  const NsvRateCode decoded = DecodeNsvRateCode(code);
  const FrameRate base{decoded.base.num, decoded.base.den};
  // The factor goes into the denominator here and into the numerator below: 30/1 with factor 2
  // gives 15/1 divided, or 60/1 multiplied.
  if (decoded.divided) return Reduced(base.num, base.den * decoded.factor);
  return Reduced(base.num * decoded.factor, base.den);
}

std::optional<uint8_t> CodeForRate(const FrameRate& rate) {
  if (rate.num <= 0 || rate.den <= 0) return std::nullopt;
  const FrameRate wanted = Reduced(rate.num, rate.den);
  if (wanted.den == 1 && wanted.num >= 1 && wanted.num <= 127) {
    return static_cast<uint8_t>(wanted.num);
  }
  // Codes are tried in ascending order, so the lowest one wins if several reduce to the same
  // fraction.
  for (int code = 128; code <= 255; ++code) {
    const FrameRate candidate = *RateOfCode(static_cast<uint8_t>(code));
    if (candidate.num == wanted.num && candidate.den == wanted.den) {
      return static_cast<uint8_t>(code);
    }
  }
  return std::nullopt;
}

std::optional<RateChoice> ParseRate(const std::string& text) {
  const size_t slash = text.find('/');
  if (slash != std::string::npos) {
    const std::string numeratorText = text.substr(0, slash);
    const std::string denominatorText = text.substr(slash + 1);
    if (!AllDigits(numeratorText) || !AllDigits(denominatorText)) return std::nullopt;
    const FrameRate rate{std::atoll(numeratorText.c_str()), std::atoll(denominatorText.c_str())};
    const auto code = CodeForRate(rate);
    if (!code) return std::nullopt;
    return RateChoice{*RateOfCode(*code), *code};
  }
  const size_t dot = text.find('.');
  if (dot == std::string::npos) {
    if (!AllDigits(text)) return std::nullopt;
    const auto code = CodeForRate({std::atoll(text.c_str()), 1});
    if (!code) return std::nullopt;
    return RateChoice{*RateOfCode(*code), *code};
  }
  // A decimal such as 29.97 or 23.976 stands for the rate that rounds to it.
  const std::string whole = text.substr(0, dot);
  const std::string frac = text.substr(dot + 1);
  // The whole part may be missing, so ".5" passes this check, but "5." does not.
  if ((!whole.empty() && !AllDigits(whole)) || !AllDigits(frac) || frac.size() > 6) {
    return std::nullopt;
  }
  const double value = std::atof(text.c_str());
  // Half a unit of the last digit given: "29.97" allows 0.005, which admits 30000/1001 (29.97003)
  // but not 30. The small extra term absorbs floating-point rounding at the edge.
  const double tolerance = 0.5 * std::pow(10.0, -static_cast<double>(frac.size())) + 1e-9;
  std::optional<RateChoice> best;
  double bestDistance = 0;
  for (int code = 1; code <= 255; ++code) {
    const FrameRate candidate = *RateOfCode(static_cast<uint8_t>(code));
    const double distance = std::fabs(candidate.Value() - value);
    if (distance <= tolerance && (!best || distance < bestDistance)) {
      best = RateChoice{candidate, static_cast<uint8_t>(code)};
      bestDistance = distance;
    }
  }
  return best;
}

std::optional<RateChoice> NearestExpressibleRate(const FrameRate& measured) {
  if (measured.num <= 0 || measured.den <= 0) return std::nullopt;
  // An exact match is settled in integers before distances in floating point are considered.
  if (const auto code = CodeForRate(measured)) return RateChoice{*RateOfCode(*code), *code};
  const double value = measured.Value();
  std::optional<RateChoice> best;
  double bestDistance = 0;
  for (int code = 1; code <= 255; ++code) {
    const FrameRate candidate = *RateOfCode(static_cast<uint8_t>(code));
    const double distance = std::fabs(candidate.Value() - value);
    // The limit scales with the measured rate: at 25.1 it is 0.1255, so 25 qualifies. The strict
    // comparison keeps the lower code on a tie.
    if (distance <= value * 0.005 && (!best || distance < bestDistance)) {
      best = RateChoice{candidate, static_cast<uint8_t>(code)};
      bestDistance = distance;
    }
  }
  return best;
}

}  // namespace tilpaxo::nsvmux
