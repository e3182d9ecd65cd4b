#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tilpaxo::testing {

// One NSV frame as a test reads it back, by its own reading of the layout rather than the
// program's, so that a fault in the program's layout code cannot hide itself.
struct FrameSeen {
  size_t offset = 0;  // in the bytes parsed
  size_t size = 0;
  size_t headerSize = 0;
  unsigned auxCount = 0;
  size_t videoLength = 0;  // aux chunks and video data
  bool sync = false;
  std::string videoFourcc, audioFourcc;  // sync frames only, as the rest of these
  int width = 0, height = 0, rateCode = 0, syncOffset = 0;
  std::vector<uint8_t> video;  // aux chunks excluded
  std::vector<uint8_t> audio;
};

// The whole frames from `start` on. `complete` is false when the bytes end inside a frame, or a
// frame starts with neither marker or its aux chunks run past its video length.
std::vector<FrameSeen> ParseNsv(const std::vector<uint8_t>& bytes, size_t start = 0,
                                bool* complete = nullptr);

// The bytes of a file; none when it cannot be read.
std::vector<uint8_t> ReadFileBytes(const std::string& path);

}  // namespace tilpaxo::testing
