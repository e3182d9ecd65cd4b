#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tilpaxo {

// The NSV frame as this program reads and writes it: a header, the frame's aux chunks, its video
// data, its audio data. Numbers are little-endian.

inline constexpr std::array<uint8_t, 4> kNsvSyncMarker{'N', 'S', 'V', 's'};
inline constexpr std::array<uint8_t, 2> kNsvNonSyncMarker{0xEF, 0xBE};

inline constexpr size_t kNsvSyncHeaderSize = 24;
inline constexpr size_t kNsvNonSyncHeaderSize = 7;

// Sync header fields, as offsets from the marker.
inline constexpr size_t kNsvVideoFormatAt = 4;  // four characters
inline constexpr size_t kNsvAudioFormatAt = 8;  // four characters
inline constexpr size_t kNsvWidthAt = 12;       // 16 bits
inline constexpr size_t kNsvHeightAt = 14;      // 16 bits
inline constexpr size_t kNsvFrameRateAt = 16;   // the frame-rate code, 8 bits
inline constexpr size_t kNsvSyncOffsetAt = 17;  // 16 bits, never interpreted
// The fields from the video format through the frame-rate code: what the files of a stream share.
inline constexpr size_t kNsvFormatSize = kNsvSyncOffsetAt - kNsvVideoFormatAt;

// Both headers end in the same five bytes: a 24-bit number holding the aux count in its low 4 bits
// and the video length in its upper 20, then the 16-bit audio length. The video length counts the
// aux chunks and the video data together.
inline constexpr size_t kNsvLengthsSize = 5;
inline constexpr unsigned kNsvMaxAuxCount = 0x0F;
inline constexpr uint32_t kNsvMaxVideoLength = 0xFFFFF;
inline constexpr uint32_t kNsvMaxAudioLength = 0xFFFF;

// An aux chunk: 16-bit length of its data, four-character type, the data.
inline constexpr size_t kNsvAuxTypeAt = 2;
inline constexpr size_t kNsvAuxTypeSize = 4;
inline constexpr size_t kNsvAuxHeaderSize = kNsvAuxTypeAt + kNsvAuxTypeSize;
inline constexpr uint32_t kNsvMaxAuxDataLength = 0xFFFF;

// The data of a "SUBT" chunk: 16-bit PayloadLength (the bytes after it), language, 0, text, 0 and
// a 12-byte trailer whose second 16-bit word is the duration.
inline constexpr std::array<uint8_t, kNsvAuxTypeSize> kNsvSubtitleType{'S', 'U', 'B', 'T'};
inline constexpr size_t kNsvSubtitleLengthSize = 2;  // PayloadLength
inline constexpr size_t kNsvSubtitleTrailerSize = 12;
inline constexpr size_t kNsvSubtitleDurationAt = 2;  // in the trailer
// PayloadLength is the two texts plus this: their terminators and the trailer.
inline constexpr size_t kNsvSubtitleFixedBytes = 2 + kNsvSubtitleTrailerSize;
// A chunk takes PayloadLength plus this of the video length: its aux header and PayloadLength.
inline constexpr size_t kNsvSubtitleChunkOverhead = kNsvAuxHeaderSize + kNsvSubtitleLengthSize;
inline constexpr size_t kNsvMaxSubtitlePayload = kNsvMaxAuxDataLength - kNsvSubtitleLengthSize;

constexpr uint16_t LoadNsvU16(const uint8_t* bytes) {
  return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

// Returns the byte after the two written.
constexpr uint8_t* StoreNsvU16(uint8_t* out, uint16_t value) {
  out[0] = static_cast<uint8_t>(value & 0xFF);
  out[1] = static_cast<uint8_t>(value >> 8);
  return out + 2;
}

// The size of the header that the frame's first four bytes announce; 0 when they hold neither
// marker.
constexpr size_t NsvHeaderSize(const uint8_t* first) {
  if (first[0] == kNsvSyncMarker[0] && first[1] == kNsvSyncMarker[1] &&
      first[2] == kNsvSyncMarker[2] && first[3] == kNsvSyncMarker[3]) {
    return kNsvSyncHeaderSize;
  }
  if (first[0] == kNsvNonSyncMarker[0] && first[1] == kNsvNonSyncMarker[1]) {
    return kNsvNonSyncHeaderSize;
  }
  return 0;
}

// Where the five length bytes start in a header of `headerSize` bytes.
constexpr size_t NsvLengthsAt(size_t headerSize) {
  return headerSize - kNsvLengthsSize;
}

struct NsvLengths {
  unsigned auxCount = 0;
  uint32_t videoLength = 0;
  uint16_t audioLength = 0;

  bool operator==(const NsvLengths&) const = default;
};

constexpr NsvLengths DecodeNsvLengths(const uint8_t* field) {
  return {field[0] & 0x0Fu,
          static_cast<uint32_t>(field[0] >> 4) | static_cast<uint32_t>(field[1] << 4) |
              static_cast<uint32_t>(field[2] << 12),
          LoadNsvU16(field + 3)};
}

// The caller keeps the aux count and the video length within their bits. Returns the byte after
// the five written.
constexpr uint8_t* EncodeNsvLengths(uint8_t* out, const NsvLengths& lengths) {
  const uint32_t number = (lengths.auxCount & 0x0Fu) | (lengths.videoLength << 4);
  out[0] = static_cast<uint8_t>(number & 0xFF);
  out[1] = static_cast<uint8_t>((number >> 8) & 0xFF);
  out[2] = static_cast<uint8_t>((number >> 16) & 0xFF);
  return StoreNsvU16(out + 3, lengths.audioLength);
}

// Writes an aux chunk's length and type; returns where its data goes.
constexpr uint8_t* EncodeNsvAuxHeader(uint8_t* out, uint16_t dataLength,
                                      const std::array<uint8_t, kNsvAuxTypeSize>& type) {
  out = StoreNsvU16(out, dataLength);
  for (const uint8_t byte : type) *out++ = byte;
  return out;
}

}  // namespace tilpaxo
