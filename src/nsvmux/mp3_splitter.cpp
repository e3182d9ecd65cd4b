/*
 * Cuts an MP3 byte stream, fed in pieces of any size, into whole frames. Each Feed appends to the
 * buffer and scans it; the header at the front gives the frame length, and complete frames move to
 * the ready queue. Finish counts leftover bytes as skipped.
 */
#include "nsvmux/mp3_splitter.h"

namespace tilpaxo::nsvmux {
namespace {

constexpr uint32_t kMpeg1Kbps[16] = {0,   32,  40,  48,  56,  64,  80,  96,
                                     112, 128, 160, 192, 224, 256, 320, 0};
constexpr uint32_t kMpeg2Kbps[16] = {0,  8,  16, 24,  32,  40,  48,  56,
                                     64, 80, 96, 112, 128, 144, 160, 0};
constexpr uint32_t kMpeg1Rates[3] = {44100, 48000, 32000};

}  // namespace

std::optional<Mp3Header> ParseMp3Header(const uint8_t* bytes) {
  if (bytes[0] != 0xFF || (bytes[1] & 0xE0) != 0xE0) return std::nullopt;
  const uint32_t version = (bytes[1] >> 3) & 3;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
  const uint32_t layer = (bytes[1] >> 1) & 3;    // 1 is layer III
  const uint32_t bitrateIndex = bytes[2] >> 4;
  const uint32_t rateIndex = (bytes[2] >> 2) & 3;
  // Rejects reserved values, and also bitrate index 0, which names no bitrate and so gives no
  // frame length.
  if (version == 1 || layer != 1 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) {
    return std::nullopt;
  }
  const bool mpeg1 = version == 3;
  const uint32_t divisor = version == 3 ? 1 : (version == 2 ? 2 : 4);
  Mp3Header header;
  header.sampleRate = kMpeg1Rates[rateIndex] / divisor;
  const uint32_t kbps = mpeg1 ? kMpeg1Kbps[bitrateIndex] : kMpeg2Kbps[bitrateIndex];
  const uint32_t padding = (bytes[2] >> 1) & 1;
  header.samples = mpeg1 ? 1152 : 576;
  // Integer division drops the fraction: 128 kbps at 44100 Hz gives 417 bytes, or 418 with
  // padding.
  header.frameBytes = (mpeg1 ? 144000 : 72000) * kbps / header.sampleRate + padding;
  return header;
}

void Mp3Splitter::Feed(std::span<const uint8_t> bytes) {
  buffer_.Append(bytes);
  Scan();
}

void Mp3Splitter::Scan() {
  while (buffer_.Size() >= 4) {
    const auto header = ParseMp3Header(buffer_.Data());
    if (!header) {
      // Moving on by a single byte finds a header at any offset after junk.
      buffer_.Drop(1);
      ++skipped_;
      continue;
    }
    // The incomplete frame stays in the buffer, and its header is parsed again on the next Feed.
    if (buffer_.Size() < header->frameBytes) return;
    ready_.push_back({buffer_.Take(header->frameBytes), header->sampleRate, header->samples});
  }
}

void Mp3Splitter::Finish() {
  // A frame cut short by the end of the stream cannot be decoded: leave it out.
  skipped_ += buffer_.Size();
  buffer_.Drop(buffer_.Size());
}

}  // namespace tilpaxo::nsvmux
