#include "nsv/nsv_frame_writer.h"

#include <stdexcept>

namespace tilpaxo {
namespace {

void PutU16(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value & 0xFF));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

void PutFourcc(std::vector<uint8_t>& out, const std::string& code) {
  if (code.size() != 4) throw std::invalid_argument("NSV format codes have four characters");
  out.insert(out.end(), code.begin(), code.end());
}

// Aux count, video length and audio length, then the aux chunks, video and audio.
void PutBody(std::vector<uint8_t>& out, const std::vector<NsvAuxChunk>& aux,
             std::span<const uint8_t> video, std::span<const uint8_t> audio) {
  if (aux.size() > 15) throw std::length_error("an NSV frame holds at most 15 aux chunks");
  size_t videoLength = video.size();
  for (const NsvAuxChunk& chunk : aux) {
    if (chunk.data.size() > 0xFFFF) throw std::length_error("NSV aux chunk over 65535 bytes");
    videoLength += chunk.data.size() + 6;
  }
  if (videoLength > kNsvMaxVideoLength) throw std::length_error("NSV video length over 20 bits");
  if (audio.size() > 0xFFFF) throw std::length_error("NSV audio over 65535 bytes");

  const auto field = static_cast<uint32_t>(aux.size()) | static_cast<uint32_t>(videoLength << 4);
  out.push_back(static_cast<uint8_t>(field & 0xFF));
  out.push_back(static_cast<uint8_t>((field >> 8) & 0xFF));
  out.push_back(static_cast<uint8_t>((field >> 16) & 0xFF));
  PutU16(out, static_cast<uint16_t>(audio.size()));
  for (const NsvAuxChunk& chunk : aux) {
    PutU16(out, static_cast<uint16_t>(chunk.data.size()));
    PutFourcc(out, chunk.type);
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
  std::vector<uint8_t> out;
  out.reserve(kNsvSyncHeaderSize + video.size() + audio.size());
  PutFourcc(out, "NSVs");
  PutFourcc(out, sync.videoFourcc);
  PutFourcc(out, sync.audioFourcc);
  PutU16(out, sync.width);
  PutU16(out, sync.height);
  out.push_back(sync.frameRate);
  PutU16(out, static_cast<uint16_t>(sync.syncOffset));
  PutBody(out, aux, video, audio);
  return out;
}

std::vector<uint8_t> BuildNsvNonSyncFrame(const std::vector<NsvAuxChunk>& aux,
                                          std::span<const uint8_t> video,
                                          std::span<const uint8_t> audio) {
  std::vector<uint8_t> out;
  out.reserve(kNsvNonSyncHeaderSize + video.size() + audio.size());
  out.push_back(0xEF);
  out.push_back(0xBE);
  PutBody(out, aux, video, audio);
  return out;
}

}  // namespace tilpaxo
