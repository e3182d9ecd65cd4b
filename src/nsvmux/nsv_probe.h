#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "nsv/nsv_reader.h"

namespace tilpaxo::nsvmux {

struct SubtitleFound {
  uint64_t frame = 0;   // index of the frame that carries it
  uint64_t offset = 0;  // file offset of the chunk
  std::string language;
  std::string text;
  uint16_t duration = 0;
  std::string problem;  // empty when the chunk is laid out as it should be
};

// What a streaming source sees when it opens and reads a file, as the reader does it.
struct ProbeReport {
  std::string file;
  int64_t openResult = 0;  // first sync offset, or TNSVReader's negative result
  StreamFormat format{};
  uint32_t frameDurationUs = 0;
  uint64_t fileSize = 0;
  uint64_t frames = 0;
  uint64_t syncFrames = 0;
  uint64_t auxChunks = 0;
  uint64_t formatChanges = 0;  // later sync headers whose format differs from the first
  std::vector<SubtitleFound> subtitles;
  std::vector<std::string> warnings;
  uint64_t stopOffset = 0;  // where reading stopped
  bool stoppedEarly = false;
  std::string stopReason;  // why, when it stopped before the end of the file
};

// Opens FILE with the reader's own sync scan and walks every frame it yields.
ProbeReport ProbeFile(const std::string& path);

// Why a frame at `offset` cannot be read, from the file's bytes there; empty at the very end.
std::string DescribeStop(const std::string& path, uint64_t offset, uint64_t fileSize);

// Decodes the data of a "SUBT" aux chunk (after its length and type).
SubtitleFound DecodeSubtitle(const uint8_t* data, size_t size);

}  // namespace tilpaxo::nsvmux
