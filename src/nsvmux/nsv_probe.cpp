/*
 * Walks an NSV file through TNSVReader and gathers counts, subtitles and warnings into a
 * ProbeReport. ProbeFile keeps a running file offset from the length of each frame read and passes
 * the frame to ReadAuxChunks, which gives subtitle chunks to DecodeSubtitle. When the reader
 * yields no more, DescribeStop looks at the raw bytes at that offset and words the reason. An
 * empty reason stands for a full read, and stoppedEarly is derived from it.
 */
#include "nsvmux/nsv_probe.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "nsv/nsv_frame_writer.h"
#include "nsv/nsv_helper.h"

namespace tilpaxo::nsvmux {
namespace {

// Walks the aux chunks of one frame read whole into `frame`.
void ReadAuxChunks(const std::vector<uint8_t>& frame, uint64_t frameOffset, uint64_t frameIndex,
                   ProbeReport& report) {
  const size_t header = NsvHeaderSize(frame.data());
  const NsvLengths lengths = DecodeNsvLengths(frame.data() + NsvLengthsAt(header));
  size_t pos = header;
  // The aux chunks lie at the front of the bytes counted by videoLength, so they must end within
  // it. A chunk that does not fit ends the walk, since the next chunk's place depends on this
  // one's length.
  const size_t end = header + lengths.videoLength;
  for (unsigned i = 0; i < lengths.auxCount; ++i) {
    if (pos + kNsvAuxHeaderSize > end) {
      report.warnings.push_back("frame " + std::to_string(frameIndex) + " at byte " +
                                std::to_string(frameOffset) + ": aux chunk " + std::to_string(i) +
                                " lies beyond the frame's video length");
      return;
    }
    const size_t length = LoadNsvU16(frame.data() + pos);
    const uint8_t* typeBytes = frame.data() + pos + kNsvAuxTypeAt;
    const std::string type(reinterpret_cast<const char*>(typeBytes), kNsvAuxTypeSize);
    if (pos + kNsvAuxHeaderSize + length > end) {
      report.warnings.push_back("frame " + std::to_string(frameIndex) + " at byte " +
                                std::to_string(frameOffset) + ": aux chunk '" + type +
                                "' runs past the frame's video length");
      return;
    }
    ++report.auxChunks;
    if (std::equal(kNsvSubtitleType.begin(), kNsvSubtitleType.end(), typeBytes)) {
      SubtitleFound subtitle = DecodeSubtitle(frame.data() + pos + kNsvAuxHeaderSize, length);
      subtitle.frame = frameIndex;
      // Points at the chunk's own header in the file, not at its text.
      subtitle.offset = frameOffset + pos;
      report.subtitles.push_back(std::move(subtitle));
    }
    pos += kNsvAuxHeaderSize + length;
  }
}

}  // namespace

// Decodes as much as it can: the fields read before a fault are kept, and `problem` holds the
// first fault found. A wrong payload length is noted but does not stop the decoding, which is
// bounded by `size` instead.
SubtitleFound DecodeSubtitle(const uint8_t* data, size_t size) {
  SubtitleFound subtitle;
  if (size < kNsvSubtitleLengthSize) {
    subtitle.problem = "too short to hold its payload length";
    return subtitle;
  }
  const size_t payload = LoadNsvU16(data);
  if (payload + kNsvSubtitleLengthSize != size) {
    subtitle.problem = "payload length " + std::to_string(payload) +
                       " does not match the chunk's " + std::to_string(size) + " data bytes";
  }
  size_t pos = kNsvSubtitleLengthSize;
  // Copies the bytes up to the next zero and moves `pos` past it; without a zero it changes
  // nothing. With pos at 2 and the bytes "ENG" and a zero there, stop is 5 and pos becomes 6. The
  // text is thus looked for only after the language was found.
  auto zeroEnded = [&](std::string& into) {
    const void* zero = std::memchr(data + pos, 0, size - pos);
    if (zero == nullptr) return false;
    const size_t stop = static_cast<size_t>(static_cast<const uint8_t*>(zero) - data);
    into.assign(reinterpret_cast<const char*>(data + pos), stop - pos);
    pos = stop + 1;
    return true;
  };
  if (!zeroEnded(subtitle.language) || !zeroEnded(subtitle.text)) {
    if (subtitle.problem.empty()) subtitle.problem = "language or text has no terminating zero";
    return subtitle;
  }
  if (size - pos != kNsvSubtitleTrailerSize) {
    if (subtitle.problem.empty()) {
      subtitle.problem = "trailer has " + std::to_string(size - pos) + " bytes instead of 12";
    }
    // A trailer of the wrong size still gives its duration if it reaches that far.
    if (size - pos < kNsvSubtitleDurationAt + 2) return subtitle;
  }
  subtitle.duration = LoadNsvU16(data + pos + kNsvSubtitleDurationAt);
  return subtitle;
}

std::string DescribeStop(const std::string& path, uint64_t offset, uint64_t fileSize) {
  // The empty text is what tells ProbeFile that the file was read to its end.
  if (offset >= fileSize) return "";
  const uint64_t left = fileSize - offset;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  uint8_t start[kNsvSyncHeaderSize] = {};
  size_t got = 0;
  if (file && fseeko(file.get(), static_cast<off_t>(offset), SEEK_SET) == 0) {
    got = std::fread(start, 1, sizeof start, file.get());
  }
  // Tested before the result of the read, so a tail too short for a frame marker is reported as
  // stray bytes even if it could not be read.
  if (left < 4) return std::to_string(left) + " stray bytes after the last frame";
  if (got < 4) return "the file could not be read there";
  const size_t header = NsvHeaderSize(start);
  if (header == 0) {
    char bytes[32];
    std::snprintf(bytes, sizeof bytes, "%02X %02X %02X %02X", start[0], start[1], start[2],
                  start[3]);
    return std::string("no frame starts here (bytes ") + bytes + "; neither \"NSVs\" nor EF BE)";
  }
  const bool sync = header == kNsvSyncHeaderSize;
  if (left < header || got < header) {
    return std::string(sync ? "sync" : "non-sync") +
           " frame header cut short by the end of the file";
  }
  const NsvLengths lengths = DecodeNsvLengths(start + NsvLengthsAt(header));
  const uint64_t size = uint64_t{header} + lengths.videoLength + lengths.audioLength;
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
  // A negative result is an error code; any other is the offset of the first sync frame, where the
  // running offset starts.
  if (report.openResult < 0) return report;
  report.format = reader.Format();
  report.frameDurationUs = FrameDurationUs(report.format);

  uint64_t offset = static_cast<uint64_t>(report.openResult);
  for (;;) {
    const int32_t result = reader.ReadFrame();
    if (result < 7) break;
    const std::vector<uint8_t>& frame = reader.FrameBuffer();
    if (NsvHeaderSize(frame.data()) == kNsvSyncHeaderSize) {
      ++report.syncFrames;
      // Compares with the first format, not with the previous header: formats A, B, B, A count as
      // 2 changes.
      if (!(FormatOfSyncHeader(frame.data()) == report.format)) ++report.formatChanges;
    }
    // report.frames is still the zero-based index of this frame here, so it is raised only
    // afterwards.
    ReadAuxChunks(frame, offset, report.frames, report);
    ++report.frames;
    // Advances only past frames that were read, so after the loop it is the start of the one that
    // was not.
    offset += static_cast<uint64_t>(result);
  }
  reader.Close();
  report.stopOffset = offset;
  report.stopReason = DescribeStop(path, offset, report.fileSize);
  report.stoppedEarly = !report.stopReason.empty();
  return report;
}

}  // namespace tilpaxo::nsvmux
