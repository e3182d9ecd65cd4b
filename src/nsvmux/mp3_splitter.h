#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>

#include "nsvmux/elementary_units.h"

namespace tilpaxo::nsvmux {

struct Mp3Header {
  uint32_t frameBytes = 0;
  uint32_t sampleRate = 0;
  uint32_t samples = 0;  // 1152 for MPEG-1, 576 for MPEG-2 and 2.5
};

// Reads a layer III frame header from four bytes; nullopt when they are none.
std::optional<Mp3Header> ParseMp3Header(const uint8_t* bytes);

// MP3 elementary stream split into frames by their headers; bytes that are no frame are skipped.
class Mp3Splitter {
 public:
  void Feed(std::span<const uint8_t> bytes);
  void Finish();
  std::deque<AudioUnit>& Ready() { return ready_; }
  uint64_t SkippedBytes() const { return skipped_; }

 private:
  void Scan();
  ByteQueue buffer_;
  std::deque<AudioUnit> ready_;
  uint64_t skipped_ = 0;
};

}  // namespace tilpaxo::nsvmux
