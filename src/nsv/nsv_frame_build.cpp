/*
 * Rebuilds an NSV frame with a pending subtitle spliced in as its one aux chunk, directly after
 * the header and ahead of the video data. BeginNsvFrame decides whether the subtitle fits, sizes
 * the output and writes all but the video and audio data, which its caller puts at the returned
 * offset. SpliceSubtitleInto is such a caller for a frame in memory: it checks the frame's lengths
 * first and clears Pending last.
 */
#include "nsv/nsv_frame_build.h"

#include <algorithm>

namespace tilpaxo {

size_t BeginNsvFrame(const uint8_t* header, size_t headerSize, const TSUBT& subtitle,
                     std::vector<uint8_t>& out, bool& spliced) {
  const size_t lengthsAt = NsvLengthsAt(headerSize);
  const NsvLengths lengths = DecodeNsvLengths(header + lengthsAt);
  const size_t dataLength = size_t{lengths.videoLength} + lengths.audioLength;

  // The chunk's lengths come from the texts themselves, so the chunk always says what it holds.
  // A subtitle that would overflow a length field waits for a frame it fits into.
  const size_t payload = subtitle.Language.size() + subtitle.Text.size() + kNsvSubtitleFixedBytes;
  spliced = subtitle.Pending && lengths.auxCount == 0 && payload <= kNsvMaxSubtitlePayload &&
            lengths.videoLength + payload + kNsvSubtitleChunkOverhead <= kNsvMaxVideoLength;

  if (!spliced) {
    out.resize(headerSize + dataLength);
    std::copy_n(header, headerSize, out.begin());
    return headerSize;
  }
  // With a 3-byte language and a 2-byte text, payload is 3 + 2 + 14 = 19 and the chunk 19 + 8 = 27
  // bytes, so after a 7-byte header the data starts at 34.
  const size_t chunkSize = payload + kNsvSubtitleChunkOverhead;
  out.resize(headerSize + chunkSize + dataLength);
  uint8_t* at = out.data();
  // The header up to the lengths stays as it came (19 bytes of a sync header).
  at = std::copy_n(header, lengthsAt, at);
  // The count is 1 because only a frame without aux chunks gets here; the video length grows by
  // the whole chunk, since it covers aux chunks too.
  at = EncodeNsvLengths(
      at, {1, static_cast<uint32_t>(lengths.videoLength + chunkSize), lengths.audioLength});
  at = EncodeNsvAuxHeader(at, static_cast<uint16_t>(kNsvSubtitleLengthSize + payload),
                          kNsvSubtitleType);
  at = StoreNsvU16(at, static_cast<uint16_t>(payload));
  at = std::copy(subtitle.Language.begin(), subtitle.Language.end(), at);
  *at++ = 0;
  at = std::copy(subtitle.Text.begin(), subtitle.Text.end(), at);
  *at++ = 0;
  std::copy(subtitle.Trailer.begin(), subtitle.Trailer.end(), at);
  return headerSize + chunkSize;
}

bool SpliceSubtitleInto(std::span<const uint8_t> frame, TSUBT& subtitle,
                        std::vector<uint8_t>& out) {
  if (!subtitle.Pending || frame.size() < kNsvSyncMarker.size()) return false;
  const size_t headerSize = NsvHeaderSize(frame.data());
  if (headerSize == 0 || frame.size() < headerSize) return false;
  const NsvLengths lengths = DecodeNsvLengths(frame.data() + NsvLengthsAt(headerSize));
  // An exact match means the copy below fills the sized buffer to its end, no more and no less.
  if (frame.size() != headerSize + lengths.videoLength + lengths.audioLength) return false;
  std::vector<uint8_t> built;
  bool spliced = false;
  const size_t dataStart = BeginNsvFrame(frame.data(), headerSize, subtitle, built, spliced);
  if (!spliced) return false;
  std::copy(frame.begin() + static_cast<std::ptrdiff_t>(headerSize), frame.end(),
            built.begin() + static_cast<std::ptrdiff_t>(dataStart));
  // `frame` is not read after this point, so it may view the old bytes of `out`.
  out = std::move(built);
  subtitle.Pending = false;
  return true;
}

bool IsNsvSyncFrame(std::span<const uint8_t> frame) {
  return frame.size() >= kNsvSyncMarker.size() &&
         std::equal(kNsvSyncMarker.begin(), kNsvSyncMarker.end(), frame.begin());
}

}  // namespace tilpaxo
