/*
 * Builds the byte strings the NSV tests compare against. Frames go through the BuildNsv functions
 * with Pattern data, while subtitle data is put together by hand, so that a splice is checked
 * against separately written code.
 */
#include "nsv_test_files.h"

#include <fstream>
#include <stdexcept>

namespace tilpaxo::testing {

Bytes Pattern(size_t size, uint8_t seed) {
  Bytes out(size);
  // The cast wraps at 256: seed 250 gives 250, 1, 8.
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(seed + i * 7);
  return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

Bytes SyncFrame(const NsvSyncFields& sync, size_t video, size_t audio,
                const std::vector<NsvAuxChunk>& aux) {
  // Video and audio get different seeds, here and in NonSyncFrame, so swapped or shifted sections
  // show up in a comparison.
  return BuildNsvSyncFrame(sync, aux, Pattern(video, 1), Pattern(audio, 2));
}

Bytes NonSyncFrame(size_t video, size_t audio, const std::vector<NsvAuxChunk>& aux) {
  return BuildNsvNonSyncFrame(aux, Pattern(video, 3), Pattern(audio, 4));
}

Bytes SubtitleChunkData(const TSUBT& subtitle) {
  // 14 is two terminators plus the 12-byte trailer.
  const size_t payload = subtitle.Language.size() + subtitle.Text.size() + 14;
  // Reserved first: GCC 12 at -O3 misreads inserts after a two-byte start as out of bounds.
  Bytes out;
  out.reserve(payload + 2);
  // Low byte first: a payload of 18 becomes 0x12, 0x00.
  out.push_back(static_cast<uint8_t>(payload & 0xFF));
  out.push_back(static_cast<uint8_t>(payload >> 8));
  out.insert(out.end(), subtitle.Language.begin(), subtitle.Language.end());
  out.push_back(0);
  out.insert(out.end(), subtitle.Text.begin(), subtitle.Text.end());
  out.push_back(0);
  out.insert(out.end(), subtitle.Trailer.begin(), subtitle.Trailer.end());
  return out;
}

TSUBT PendingSubtitle(const std::string& language, const std::string& text, uint16_t duration) {
  TSUBT subtitle;
  subtitle.Language = language;
  subtitle.Text = text;
  subtitle.Trailer = DefaultSubtitleTrailer();
  // The duration is stored inside the trailer, so the default trailer must be set first.
  subtitle.SetDuration(duration);
  subtitle.PayloadLength = static_cast<uint16_t>(language.size() + text.size() + 14);
  subtitle.Pending = true;
  return subtitle;
}

}  // namespace tilpaxo::testing
