/*
 * Assembles complete NSV frames in memory from format fields, aux chunks, video and audio. Both
 * builders write the start of their header into a vector of exactly the header's size, then hand
 * it to PutBody, which fills in the last five bytes and appends the rest. Input that does not fit
 * the format's fields ends in an exception, and no partial frame reaches the caller.
 */
#include "nsv/nsv_frame_writer.h"

#include <algorithm>
#include <stdexcept>

namespace tilpaxo {
namespace {

// Throws std::invalid_argument for any other length, so a short code is not padded and a long one
// not cut.
std::array<uint8_t, kNsvAuxTypeSize> Fourcc(const std::string& code) {
  if (code.size() != kNsvAuxTypeSize) {
    throw std::invalid_argument("NSV format codes have four characters");
  }
  std::array<uint8_t, kNsvAuxTypeSize> bytes{};
  std::copy(code.begin(), code.end(), bytes.begin());
  return bytes;
}

// `out` holds a header whose last five bytes are still to be set: they get the aux count, video
// length and audio length; the aux chunks, video and audio follow.
void PutBody(std::vector<uint8_t>& out, const std::vector<NsvAuxChunk>& aux,
             std::span<const uint8_t> video, std::span<const uint8_t> audio) {
  if (aux.size() > kNsvMaxAuxCount)
    throw std::length_error("an NSV frame holds at most 15 aux chunks");
  // The field counts aux headers as well as data: 100 video bytes and one chunk of 10 give 100 +
  // 10 + 6 = 116.
  size_t videoLength = video.size();
  for (const NsvAuxChunk& chunk : aux) {
    if (chunk.data.size() > kNsvMaxAuxDataLength) {
      throw std::length_error("NSV aux chunk over 65535 bytes");
    }
    videoLength += chunk.data.size() + kNsvAuxHeaderSize;
  }
  if (videoLength > kNsvMaxVideoLength) throw std::length_error("NSV video length over 20 bits");
  if (audio.size() > kNsvMaxAudioLength) throw std::length_error("NSV audio over 65535 bytes");

  // This has to come before the inserts: the length bytes are found from the end of `out`, which
  // is the header's end only until something is appended. The checks above make the narrowing
  // casts lossless.
  EncodeNsvLengths(out.data() + out.size() - kNsvLengthsSize,
                   {static_cast<unsigned>(aux.size()), static_cast<uint32_t>(videoLength),
                    static_cast<uint16_t>(audio.size())});
  for (const NsvAuxChunk& chunk : aux) {
    std::array<uint8_t, kNsvAuxHeaderSize> head{};
    EncodeNsvAuxHeader(head.data(), static_cast<uint16_t>(chunk.data.size()), Fourcc(chunk.type));
    out.insert(out.end(), head.begin(), head.end());
    out.insert(out.end(), chunk.data.begin(), chunk.data.end());
  }
  out.insert(out.end(), video.begin(), video.end());
  out.insert(out.end(), audio.begin(), audio.end());
}

}  // namespace

std::vector<uint8_t> BuildNsvSyncFrame(const NsvSyncFields& sync,
                                       const std::vector<NsvAuxChunk>& aux,
                                       std::span<const uint8_t> video,
                                       std::span<const uint8_t> audio) {
  std::vector<uint8_t> out(kNsvSyncHeaderSize);
  out.reserve(kNsvSyncHeaderSize + video.size() + audio.size());
  // This pointer holds only until PutBody appends: the reserve leaves out the aux chunks, so the
  // vector may still reallocate there.
  uint8_t* header = out.data();
  std::copy(kNsvSyncMarker.begin(), kNsvSyncMarker.end(), header);
  const auto videoFourcc = Fourcc(sync.videoFourcc);
  const auto audioFourcc = Fourcc(sync.audioFourcc);
  std::copy(videoFourcc.begin(), videoFourcc.end(), header + kNsvVideoFormatAt);
  std::copy(audioFourcc.begin(), audioFourcc.end(), header + kNsvAudioFormatAt);
  StoreNsvU16(header + kNsvWidthAt, sync.width);
  StoreNsvU16(header + kNsvHeightAt, sync.height);
  header[kNsvFrameRateAt] = sync.frameRate;
  // The cast keeps the bit pattern of a negative offset: -1 is stored as FF FF.
  StoreNsvU16(header + kNsvSyncOffsetAt, static_cast<uint16_t>(sync.syncOffset));
  PutBody(out, aux, video, audio);
  return out;
}

std::vector<uint8_t> BuildNsvNonSyncFrame(const std::vector<NsvAuxChunk>& aux,
                                          std::span<const uint8_t> video,
                                          std::span<const uint8_t> audio) {
  // Two marker bytes and the five length bytes make up this whole header, so PutBody sets all that
  // the marker leaves.
  std::vector<uint8_t> out(kNsvNonSyncHeaderSize);
  out.reserve(kNsvNonSyncHeaderSize + video.size() + audio.size());
  std::copy(kNsvNonSyncMarker.begin(), kNsvNonSyncMarker.end(), out.begin());
  PutBody(out, aux, video, audio);
  return out;
}

}  // namespace tilpaxo
