#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "nsv/nsv_frame_writer.h"
#include "temp_dir.h"

namespace tilpaxo::testing {

struct NsvFileSpec {
  NsvSyncFields sync{
      .videoFourcc = "XVID", .audioFourcc = "MP3 ", .width = 320, .height = 240, .frameRate = 25};
  int frameCount = 8;
  size_t videoBytes = 400;  // per frame; files must exceed 2000 bytes to open
};

// Writes an NSV file: one sync frame, then non-sync frames, each frame's video bytes marked with
// its index so the frames that reach the link can be told apart. Returns the frames in order.
std::vector<std::vector<uint8_t>> WriteNsvFile(const std::string& path, const NsvFileSpec& spec);

void WriteTextFile(const std::string& path, const std::string& text);

}  // namespace tilpaxo::testing
