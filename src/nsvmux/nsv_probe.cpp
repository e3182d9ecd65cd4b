#include "nsvmux/nsv_probe.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "nsv/nsv_frame_writer.h"
#include "nsv/nsv_helper.h"

namespace tilpaxo::nsvmux {
namespace {

uint16_t U16(const uint8_t* b) {
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

StreamFormat FormatOfSyncHeader(const uint8_t* h) {
  StreamFormat f;
  std::memcpy(f.VideoFormat.data(), h + 4, 4);
  std::memcpy(f.AudioFormat.data(), h + 8, 4);
  f.Width = U16(h + 12);
  f.Height = U16(h + 14);
  f.FrameRate = h[16];
  return f;
}

// Walks the aux chunks of one frame read whole into `frame`.
void ReadAuxChunks(const std::vector<uint8_t>& frame, uint64_t frameOffset, uint64_t frameIndex,
                   ProbeReport& report) {
  const size_t header = frame[0] == 'N' ? kNsvSyncHeaderSize : kNsvNonSyncHeaderSize;
  const uint8_t* field = frame.data() + header - 5;
  const unsigned count = field[0] & 0x0F;
  const size_t videoLength = (field[0] >> 4) | (field[1] << 4) | (field[2] << 12);
  size_t pos = header;
  const size_t end = header + videoLength;
  for (unsigned i = 0; i < count; ++i) {
    if (pos + 6 > end) {
      report.warnings.push_back("frame " + std::to_string(frameIndex) + " at byte " +
                                std::to_string(frameOffset) + ": aux chunk " + std::to_string(i) +
                                " lies beyond the frame's video length");
      return;
    }
    const size_t length = U16(frame.data() + pos);
    const std::string type(reinterpret_cast<const char*>(frame.data() + pos + 2), 4);
    if (pos + 6 + length > end) {
      report.warnings.push_back("frame " + std::to_string(frameIndex) + " at byte " +
                                std::to_string(frameOffset) + ": aux chunk '" + type +
                                "' runs past the frame's video length");
      return;
    }
    ++report.auxChunks;
    if (type == "SUBT") {
      SubtitleFound s = DecodeSubtitle(frame.data() + pos + 6, length);
      s.frame = frameIndex;
      s.offset = frameOffset + pos;
      report.subtitles.push_back(std::move(s));
    }
    pos += 6 + length;
  }
}

}  // namespace

SubtitleFound DecodeSubtitle(const uint8_t* data, size_t size) {
  SubtitleFound s;
  if (size < 2) {
    s.problem = "too short to hold its payload length";
    return s;
  }
  const size_t payload = U16(data);
  if (payload + 2 != size)
    s.problem = "payload length " + std::to_string(payload) + " does not match the chunk's " +
                std::to_string(size) + " data bytes";
  size_t pos = 2;
  auto zeroEnded = [&](std::string& into) {
    const void* zero = std::memchr(data + pos, 0, size - pos);
    if (zero == nullptr) return false;
    const size_t stop = static_cast<size_t>(static_cast<const uint8_t*>(zero) - data);
    into.assign(reinterpret_cast<const char*>(data + pos), stop - pos);
    pos = stop + 1;
    return true;
  };
  if (!zeroEnded(s.language) || !zeroEnded(s.text)) {
    if (s.problem.empty()) s.problem = "language or text has no terminating zero";
    return s;
  }
  if (size - pos != 12) {
    if (s.problem.empty())
      s.problem = "trailer has " + std::to_string(size - pos) + " bytes instead of 12";
    if (size - pos < 4) return s;
  }
  s.duration = U16(data + pos + 2);
  return s;
}

std::string DescribeStop(const std::string& path, uint64_t offset, uint64_t fileSize) {
  if (offset >= fileSize) return "";
  const uint64_t left = fileSize - offset;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  uint8_t h[kNsvSyncHeaderSize] = {};
  size_t got = 0;
  if (file && fseeko(file.get(), static_cast<off_t>(offset), SEEK_SET) == 0)
    got = std::fread(h, 1, sizeof h, file.get());
  if (left < 4) return std::to_string(left) + " stray bytes after the last frame";
  if (got < 4) return "the file could not be read there";
  const bool sync = std::memcmp(h, "NSVs", 4) == 0;
  if (!sync && !(h[0] == 0xEF && h[1] == 0xBE)) {
    char bytes[32];
    std::snprintf(bytes, sizeof bytes, "%02X %02X %02X %02X", h[0], h[1], h[2], h[3]);
    return std::string("no frame starts here (bytes ") + bytes + "; neither \"NSVs\" nor EF BE)";
  }
  const size_t header = sync ? kNsvSyncHeaderSize : kNsvNonSyncHeaderSize;
  if (left < header || got < header)
    return std::string(sync ? "sync" : "non-sync") +
           " frame header cut short by the end of the file";
  const uint8_t* field = h + header - 5;
  const uint64_t videoLength = (field[0] >> 4) | (field[1] << 4) | (field[2] << 12);
  const uint64_t size = header + videoLength + U16(field + 3);
  return "frame of " + std::to_string(size) + " bytes cut short by the end of the file (" +
         std::to_string(left) + " bytes left)";
}

ProbeReport ProbeFile(const std::string& path) {
  ProbeReport report;
  report.file = path;
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) report.fileSize = static_cast<uint64_t>(st.st_size);

  TNSVReader reader;
  report.openResult = reader.Open(path, true);
  if (report.openResult < 0) return report;
  report.format = reader.Format();
  report.frameDurationUs = FrameDurationUs(report.format);

  uint64_t offset = static_cast<uint64_t>(report.openResult);
  for (;;) {
    const int32_t n = reader.ReadFrame();
    if (n < 7) break;
    const std::vector<uint8_t>& frame = reader.FrameBuffer();
    if (frame[0] == 'N') {
      ++report.syncFrames;
      if (!(FormatOfSyncHeader(frame.data()) == report.format)) ++report.formatChanges;
    }
    ReadAuxChunks(frame, offset, report.frames, report);
    ++report.frames;
    offset += static_cast<uint64_t>(n);
  }
  reader.Close();
  report.stopOffset = offset;
  report.stopReason = DescribeStop(path, offset, report.fileSize);
  report.stoppedEarly = !report.stopReason.empty();
  return report;
}

}  // namespace tilpaxo::nsvmux
