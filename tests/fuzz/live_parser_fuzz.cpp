// Feeds arbitrary bytes to the live input's frame parser as a live encoder's stream: once whole and
// once cut into small pieces, with room for only a few frames so that dropping happens too, and
// every frame given out with a subtitle spliced in. Aborts when an invariant breaks.
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "nsv/nsv_frame_build.h"
#include "nsv/nsv_layout.h"
#include "nsv/nsv_stream_parser.h"

namespace {

using tilpaxo::NsvStreamParser;

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

// The frame is exactly what its header says: one header, its video and its audio.
bool Whole(const std::vector<uint8_t>& frame) {
  if (frame.size() < tilpaxo::kNsvSyncMarker.size()) return false;
  const size_t header = tilpaxo::NsvHeaderSize(frame.data());
  if (header == 0 || frame.size() < header) return false;
  const tilpaxo::NsvLengths lengths =
      tilpaxo::DecodeNsvLengths(frame.data() + tilpaxo::NsvLengthsAt(header));
  return frame.size() == header + lengths.videoLength + lengths.audioLength;
}

std::vector<std::vector<uint8_t>> Frames(std::string_view stream, size_t piece, size_t maxQueued) {
  NsvStreamParser parser(maxQueued);
  std::vector<std::vector<uint8_t>> frames;
  bool first = true;
  uint64_t dropped = 0;
  for (size_t at = 0; at < stream.size(); at += piece) {
    parser.Feed(stream.substr(at, piece));
    Require(parser.QueuedBytes() <= maxQueued, "more queued than the limit");
    if (parser.DroppedFrames() != dropped) first = true;
    dropped = parser.DroppedFrames();
    while (parser.HasFrame()) {
      tilpaxo::NsvFrame& frame = parser.Front();
      Require(Whole(frame.bytes), "a frame given out is not whole");
      Require(frame.sync == tilpaxo::IsNsvSyncFrame(frame.bytes), "sync flag wrong");
      Require(!first || frame.sync, "the first frame after a start or a drop is no sync frame");
      first = false;
      tilpaxo::TSUBT subtitle;
      subtitle.Language = "lt";
      subtitle.Text = "fuzz";
      subtitle.Pending = true;
      std::vector<uint8_t> spliced;
      if (tilpaxo::SpliceSubtitleInto(frame.bytes, subtitle, spliced)) {
        Require(Whole(spliced), "a spliced frame is not whole");
        Require(spliced.size() == frame.bytes.size() + 2 + 4 + 14 + 6 + 2,
                "the chunk is not the subtitle's size");
        Require(!subtitle.Pending, "a spliced subtitle stays pending");
      } else {
        Require(subtitle.Pending, "a subtitle not spliced is no longer pending");
      }
      frames.push_back(frame.bytes);
      parser.PopFront();
    }
    if (parser.State() != NsvStreamParser::Status::Ok) {
      Require(!parser.Problem().empty(), "a given-up stream says not why");
    }
  }
  return frames;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view stream(reinterpret_cast<const char*>(data), size);
  const size_t large = NsvStreamParser::kDefaultMaxQueuedBytes;
  const auto whole = Frames(stream, stream.empty() ? 1 : stream.size(), large);
  const size_t piece = size % 61 + 1;
  Require(Frames(stream, piece, large) == whole, "the frames depend on how the bytes are cut");
  // Room for a few small frames only: dropping, and resuming at a sync frame, happen.
  Frames(stream, piece, 256);
  return 0;
}
