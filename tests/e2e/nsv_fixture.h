#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tilpaxo::testing {

// An NSV file written for a test, with every frame kept so that received bytes can be located.
struct NsvFixture {
  std::vector<std::vector<uint8_t>> frames;
  std::vector<uint8_t> Concatenation() const;
};

struct NsvFixtureSpec {
  int frames = 30;
  uint8_t frameRateCode = 30;  // frames per second below 128
  size_t videoBytes = 1000;
  size_t audioBytes = 0;
  int syncEvery = 30;  // a sync frame every N frames, the first always
  uint32_t tag = 1;    // makes every file's payloads differ from another's
  std::string videoFourcc = "NONE";
  std::string audioFourcc = "NONE";
  std::string junkBefore;  // bytes before the first sync frame
};

// Payloads are pseudo-random from (tag, frame), so any run of a few dozen bytes occurs once.
NsvFixture WriteNsvFixture(const std::string& path, const NsvFixtureSpec& spec);

// Where `received` starts inside `sent`, or -1 when it is not a contiguous run of it.
int64_t LocateRun(const std::vector<uint8_t>& sent, const std::vector<uint8_t>& received);

// For each frame, the offset just past its end in the concatenation.
std::vector<size_t> FrameEnds(const NsvFixture& fixture);

}  // namespace tilpaxo::testing
