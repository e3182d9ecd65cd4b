/*
 * Splits a byte buffer into NSV frames for the tests, stepping from header to header by the
 * lengths each one declares. ParseNsv stops where no whole header starts or where a payload runs
 * past the buffer, and keeps the frames read so far. ReadFileBytes loads its input; a file that
 * cannot be opened gives an empty vector.
 */
#include "nsv_layout.h"

#include <fstream>
#include <iterator>

namespace tilpaxo::nsvmux::testing {

std::vector<FrameSeen> ParseNsv(const std::vector<uint8_t>& b, bool* complete) {
  std::vector<FrameSeen> frames;
  size_t i = 0;
  auto u16 = [&](size_t at) { return b[at] | (b[at + 1] << 8); };
  bool ok = true;
  while (i < b.size()) {
    FrameSeen f;
    size_t header = 0;
    if (b.size() - i >= 24 && b[i] == 'N' && b[i + 1] == 'S' && b[i + 2] == 'V' &&
        b[i + 3] == 's') {
      f.sync = true;
      f.videoFourcc.assign(b.begin() + i + 4, b.begin() + i + 8);
      f.audioFourcc.assign(b.begin() + i + 8, b.begin() + i + 12);
      f.width = u16(i + 12);
      f.height = u16(i + 14);
      f.rateCode = b[i + 16];
      f.syncOffset = static_cast<int16_t>(u16(i + 17));
      header = 24;
    } else if (b.size() - i >= 7 && b[i] == 0xEF && b[i + 1] == 0xBE) {
      header = 7;
    } else {
      ok = false;
      break;
    }
    // Both header kinds end in the same five bytes. With 21 03 00 as the first three, the low
    // nibble gives 1 aux chunk and the rest 2 | 3 << 4 = 50 video bytes.
    const size_t field = i + header - 5;
    const size_t aux = b[field] & 0x0F;
    const size_t videoLength = (b[field] >> 4) | (b[field + 1] << 4) | (b[field + 2] << 12);
    const size_t audioLength = u16(field + 3);
    if (i + header + videoLength + audioLength > b.size()) {
      ok = false;
      break;
    }
    size_t at = i + header;
    // The video length counts the aux chunks too, each a 2-byte size, a 4-byte type and the data,
    // so they are stepped over before the picture is copied.
    for (size_t k = 0; k < aux; ++k) at += 6 + u16(at);
    f.video.assign(b.begin() + at, b.begin() + i + header + videoLength);
    f.audio.assign(b.begin() + i + header + videoLength,
                   b.begin() + i + header + videoLength + audioLength);
    frames.push_back(std::move(f));
    i += header + videoLength + audioLength;
  }
  if (complete != nullptr) *complete = ok;
  return frames;
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace tilpaxo::nsvmux::testing
