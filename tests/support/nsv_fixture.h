#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "nsv/nsv_frame_writer.h"
#include "nsv/nsv_reader.h"

namespace tilpaxo::testing {

// NSV bytes and files for tests: frames built by the program's frame writer, with payloads that
// never hold a frame marker, so a reader sees exactly the frames written.

using Bytes = std::vector<uint8_t>;

// The format of most test files: XVID video, MP3 audio, 320x240, 25 frames per second.
NsvSyncFields XvidSync();

// `size` bytes climbing by 7 from `seed`: never a sync or non-sync marker, whose bytes do not.
Bytes Pattern(size_t size, uint8_t seed = 0);
Bytes Concat(std::initializer_list<Bytes> parts);

// One frame whose video and audio are Pattern bytes: seeds 1 and 2 in a sync frame, 3 and 4 in a
// non-sync frame.
Bytes SyncFrame(const NsvSyncFields& sync, size_t video, size_t audio,
                const std::vector<NsvAuxChunk>& aux = {});
Bytes NonSyncFrame(size_t video, size_t audio, const std::vector<NsvAuxChunk>& aux = {});

// The "SUBT" chunk that carries a subtitle, put together field by field: payload length,
// language, 0, text, 0, then the trailer 0, duration, 0 (16-bit words), 0x7F, four 0xFF, 0.
NsvAuxChunk SubtitleChunk(const std::string& language, const std::string& text, uint16_t duration);
// A chunk as it stands in a frame: its data length, its type, its data.
Bytes AuxChunkBytes(const NsvAuxChunk& chunk);
// A subtitle ready to splice: texts, duration, start-up trailer, PayloadLength, Pending.
TSUBT PendingSubtitle(const std::string& language, const std::string& text, uint16_t duration);

struct NsvFileSpec {
  NsvSyncFields sync = XvidSync();
  int frameCount = 8;
  size_t videoBytes = 400;  // per frame; a file must exceed 2000 bytes to open
  size_t audioBytes = 2;
  int syncEvery = 0;         // a sync frame every N frames besides the first, which always is one
  uint32_t tag = 1;          // files of different tags have different payloads
  std::string junkBefore{};  // bytes before the first sync frame
};

struct NsvFile {
  std::vector<Bytes> frames;

  Bytes Concatenation() const;
  // For each frame, the offset just past its end in the concatenation.
  std::vector<size_t> FrameEnds() const;
};

// Writes the file and returns its frames. Payloads are pseudo-random from (tag, frame index), so
// the frames of a file differ and any run of a few dozen bytes occurs once.
NsvFile WriteNsvFile(const std::string& path, const NsvFileSpec& spec);

// The index of the frame that holds byte `offset`, given each frame's end from FrameEnds().
size_t FrameAt(const std::vector<size_t>& frameEnds, size_t offset);

// Where `received` starts inside `sent`, or -1 when it is not a contiguous run of it.
int64_t LocateRun(const Bytes& sent, const Bytes& received);

}  // namespace tilpaxo::testing
