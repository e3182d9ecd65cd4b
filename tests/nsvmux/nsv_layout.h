#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tilpaxo::nsvmux::testing {

// One NSV frame as the test reads it back, independently of the tool's own code.
struct FrameSeen {
  bool sync = false;
  std::string videoFourcc, audioFourcc;
  int width = 0, height = 0, rateCode = 0, syncOffset = 0;
  std::vector<uint8_t> video;  // aux chunks excluded
  std::vector<uint8_t> audio;
};

// Reads every frame; `complete` is false when the bytes end inside a frame or hold no marker.
std::vector<FrameSeen> ParseNsv(const std::vector<uint8_t>& bytes, bool* complete = nullptr);
std::vector<uint8_t> ReadFileBytes(const std::string& path);

}  // namespace tilpaxo::nsvmux::testing
