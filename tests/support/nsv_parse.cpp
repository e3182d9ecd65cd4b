/*
 * Splits a byte vector into NSV frames, each frame's stated lengths giving the start of the next.
 * Parsing stops at the first damaged or cut-off frame, and the whole frames before it are still
 * returned. A start at or past the end yields no frames and counts as complete.
 */
#include "nsv_parse.h"

#include <fstream>
#include <iterator>

namespace tilpaxo::testing {

std::vector<FrameSeen> ParseNsv(const std::vector<uint8_t>& b, size_t start, bool* complete) {
  std::vector<FrameSeen> frames;
  auto u16 = [&](size_t at) { return static_cast<size_t>(b[at] | (b[at + 1] << 8)); };
  bool ok = true;
  size_t i = start;
  while (i < b.size()) {
    FrameSeen f;
    f.offset = i;
    const size_t left = b.size() - i;
    if (left >= 24 && b[i] == 'N' && b[i + 1] == 'S' && b[i + 2] == 'V' && b[i + 3] == 's') {
      f.sync = true;
      f.videoFourcc.assign(b.begin() + i + 4, b.begin() + i + 8);
      f.audioFourcc.assign(b.begin() + i + 8, b.begin() + i + 12);
      f.width = static_cast<int>(u16(i + 12));
      f.height = static_cast<int>(u16(i + 14));
      f.rateCode = b[i + 16];
      // The cast makes the 16-bit value signed: 0xFFFF reads as -1.
      f.syncOffset = static_cast<int16_t>(u16(i + 17));
      f.headerSize = 24;
    } else if (left >= 7 && b[i] == 0xEF && b[i + 1] == 0xBE) {
      f.headerSize = 7;
    } else {
      ok = false;
      break;
    }
    // Aux count in the low nibble, video length in the 20 bits above, then the audio length.
    const size_t field = i + f.headerSize - 5;
    // Both lengths fill the header's last five bytes. For example, 0x53 0x01 0x00 means 3 aux
    // chunks and a video length of 5 + 16 = 21.
    f.auxCount = b[field] & 0x0Fu;
    f.videoLength = (b[field] >> 4) | (size_t{b[field + 1]} << 4) | (size_t{b[field + 2]} << 12);
    const size_t audioLength = u16(field + 3);
    f.size = f.headerSize + f.videoLength + audioLength;
    if (f.size > left) {
      ok = false;
      break;
    }
    const size_t videoStart = i + f.headerSize;
    const size_t videoEnd = videoStart + f.videoLength;
    size_t at = videoStart;
    for (unsigned k = 0; k < f.auxCount && ok; ++k) {
      // The 6-byte chunk head must fit before u16 reads its length, so the order of the two tests
      // matters. Once all chunks are passed, `at` is the first byte of real video.
      if (at + 6 > videoEnd || at + 6 + u16(at) > videoEnd) ok = false;
      if (ok) at += 6 + u16(at);
    }
    if (!ok) break;
    f.video.assign(b.begin() + static_cast<std::ptrdiff_t>(at),
                   b.begin() + static_cast<std::ptrdiff_t>(videoEnd));
    f.audio.assign(b.begin() + static_cast<std::ptrdiff_t>(videoEnd),
                   b.begin() + static_cast<std::ptrdiff_t>(i + f.size));
    frames.push_back(std::move(f));
    // f has been moved from, so the size is read from the stored frame. It is at least 7, so the
    // loop always advances.
    i += frames.back().size;
  }
  if (complete != nullptr) *complete = ok;
  return frames;
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace tilpaxo::testing
