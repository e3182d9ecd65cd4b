#pragma once

#include <cstdint>
#include <vector>

#include "nsv/nsv_frame_writer.h"

namespace tilpaxo::fuzz {

// The format every seed uses and the fuzz target locks its second reader to.
inline NsvSyncFields SeedSync() {
  NsvSyncFields sync;
  sync.videoFourcc = "XVID";
  sync.audioFourcc = "MP3 ";
  sync.width = 320;
  sync.height = 240;
  sync.frameRate = 30;
  return sync;
}

inline std::vector<uint8_t> Filled(size_t size, uint8_t seed) {
  std::vector<uint8_t> out(size);
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(seed + i * 7);
  return out;
}

}  // namespace tilpaxo::fuzz
