#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "nsv/nsv_layout.h"

namespace tilpaxo {

// Builds NSV frames byte for byte. Used to make files (nsvmux) and test fixtures.

struct NsvAuxChunk {
  std::string type;  // four characters
  std::vector<uint8_t> data;
};

struct NsvSyncFields {
  std::string videoFourcc = "NONE";  // four characters
  std::string audioFourcc = "NONE";
  uint16_t width = 0;
  uint16_t height = 0;
  uint8_t frameRate = 30;
  int16_t syncOffset = 0;
};

// Throws std::length_error when the aux chunks and video exceed the 20-bit video length, the audio
// exceeds 65535 bytes, there are more than 15 aux chunks or one is over 65535 bytes.
std::vector<uint8_t> BuildNsvSyncFrame(const NsvSyncFields& sync,
                                       const std::vector<NsvAuxChunk>& aux,
                                       std::span<const uint8_t> video,
                                       std::span<const uint8_t> audio);
std::vector<uint8_t> BuildNsvNonSyncFrame(const std::vector<NsvAuxChunk>& aux,
                                          std::span<const uint8_t> video,
                                          std::span<const uint8_t> audio);

}  // namespace tilpaxo
