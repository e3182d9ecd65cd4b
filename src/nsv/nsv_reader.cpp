#include "nsv/nsv_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "common/result.h"
#include "nsv/nsv_frame_build.h"
#include "nsv/nsv_helper.h"

namespace tilpaxo {
namespace {

// The scan looks at blocks of 1024 bytes, each starting 3 bytes before the end of the last, so a
// marker cut by a block's end is seen whole in the next one. It gives up once no more than 2000
// bytes remain from a block's start, and once the blocks pass kMaxSyncScanBytes: opening a file
// runs inside a stream tick, and a large file without a marker (2 GB of anything) must not hold
// the stream and a stop signal for seconds.
constexpr size_t kScanBlockSize = 1024;
constexpr int64_t kScanOverlap = static_cast<int64_t>(kNsvSyncMarker.size()) - 1;
constexpr int64_t kScanMinRemaining = 2000;
// Read from the file at a time by the scan.
constexpr size_t kScanReadSize = 64 * 1024;

bool ReadExactly(std::FILE* file, uint8_t* into, size_t size) {
  return size == 0 || std::fread(into, 1, size, file) == size;
}

struct OpenedFile {
  std::FILE* file = nullptr;
  int64_t size = 0;
};

// Only regular files are streamed: a directory, a FIFO or a device is refused like a file that
// cannot be opened (opening non-blocking keeps a FIFO without writer from hanging us).
Result<OpenedFile> OpenRegularFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return Failure(std::string("it cannot be opened: ") + std::strerror(errno));
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return Failure("it is not a regular file");
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  std::FILE* file = ::fdopen(fd, "rb");
  if (file == nullptr) {
    const std::string reason = std::strerror(errno);
    ::close(fd);
    return Failure("it cannot be opened: " + reason);
  }
  return OpenedFile{file, static_cast<int64_t>(info.st_size)};
}

// File offset of the first sync marker that the block scan finds, or -1. The file is read in
// large pieces and the blocks are looked at in memory.
int64_t ScanForSyncMarker(std::FILE* file, int64_t fileSize) {
  const int fd = ::fileno(file);
  const int64_t limit = std::min<int64_t>(fileSize, TNSVReader::kMaxSyncScanBytes + kScanBlockSize);
  // The file from offset 0, as far as read. One buffer per thread, kept: a fresh megabyte for
  // every open would cost more in page faults than the scan itself. It is left uncleared, so only
  // the pages that a read fills become resident: a file whose marker is near its start costs one
  // read's worth of memory, not the whole megabyte.
  constexpr size_t kBufferSize =
      static_cast<size_t>(TNSVReader::kMaxSyncScanBytes) + kScanBlockSize;
  thread_local const std::unique_ptr<uint8_t[]> buffer =
      std::make_unique_for_overwrite<uint8_t[]>(kBufferSize);
  uint8_t* const data = buffer.get();
  size_t have = 0;
  int64_t position = 0;
  while (fileSize - position > kScanMinRemaining && position < TNSVReader::kMaxSyncScanBytes) {
    const auto blockEnd = std::min<int64_t>(position + static_cast<int64_t>(kScanBlockSize), limit);
    while (static_cast<int64_t>(have) < blockEnd) {
      const size_t want = static_cast<size_t>(std::min<int64_t>(
          static_cast<int64_t>(kScanReadSize), limit - static_cast<int64_t>(have)));
      const ssize_t got = ::pread(fd, data + have, want, static_cast<off_t>(have));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;  // the file shrank or failed to read
      have += static_cast<size_t>(got);
    }
    const uint8_t* const begin = data + position;
    const uint8_t* const end = data + std::min<int64_t>(blockEnd, static_cast<int64_t>(have));
    if (begin >= end) return -1;
    const uint8_t* const found =
        std::search(begin, end, kNsvSyncMarker.begin(), kNsvSyncMarker.end());
    if (found != end) return found - data;
    // A short block means the file shrank or failed to read: nothing further to scan.
    if (end - begin < static_cast<std::ptrdiff_t>(kScanBlockSize)) return -1;
    position += static_cast<int64_t>(kScanBlockSize) - kScanOverlap;
  }
  return -1;
}

// A four-character code as text, bytes outside printable ASCII shown as "?".
std::string FourccText(const std::array<uint8_t, 4>& code) {
  std::string text = "\"";
  for (const uint8_t byte : code)
    text += (byte >= 32 && byte < 127) ? static_cast<char>(byte) : '?';
  return text + "\"";
}

std::string FrameRateText(const StreamFormat& format) {
  const uint32_t us = FrameDurationUs(format);
  if (us == 0) return "none (code 0)";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", 1e6 / us);
  std::string rate = text;
  while (rate.back() == '0') rate.pop_back();
  if (rate.back() == '.') rate.pop_back();
  return rate + " fps";
}

std::string SizeText(const StreamFormat& format) {
  return std::to_string(format.Width) + "x" + std::to_string(format.Height);
}

}  // namespace

std::string FormatDifference(const StreamFormat& found, const StreamFormat& stream) {
  const auto differs = [](const std::string& what, const std::string& its,
                          const std::string& streams) {
    return "its " + what + " " + its + " differs from the stream's " + streams;
  };
  if (found.VideoFormat != stream.VideoFormat) {
    return differs("video format", FourccText(found.VideoFormat), FourccText(stream.VideoFormat));
  }
  if (found.AudioFormat != stream.AudioFormat) {
    return differs("audio format", FourccText(found.AudioFormat), FourccText(stream.AudioFormat));
  }
  if (found.Width != stream.Width || found.Height != stream.Height) {
    return differs("picture size", SizeText(found), SizeText(stream));
  }
  if (found.FrameRate != stream.FrameRate) {
    return differs("frame rate", FrameRateText(found), FrameRateText(stream));
  }
  return {};
}

StreamFormat FormatOfSyncHeader(const uint8_t* header) {
  StreamFormat format;
  std::copy_n(header + kNsvVideoFormatAt, format.VideoFormat.size(), format.VideoFormat.begin());
  std::copy_n(header + kNsvAudioFormatAt, format.AudioFormat.size(), format.AudioFormat.begin());
  format.Width = LoadNsvU16(header + kNsvWidthAt);
  format.Height = LoadNsvU16(header + kNsvHeightAt);
  format.FrameRate = header[kNsvFrameRateAt];
  return format;
}

uint16_t TSUBT::Duration() const {
  return LoadNsvU16(Trailer.data() + kNsvSubtitleDurationAt);
}

void TSUBT::SetDuration(uint16_t duration) {
  StoreNsvU16(Trailer.data() + kNsvSubtitleDurationAt, duration);
}

std::array<uint8_t, kNsvSubtitleTrailerSize> DefaultSubtitleTrailer() {
  return {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
}

TNSVReader::TNSVReader() = default;

TNSVReader::~TNSVReader() {
  Close();
}

void TNSVReader::Close() {
  if (file_ == nullptr) return;
  std::fclose(file_);
  file_ = nullptr;
}

int64_t TNSVReader::Open(const std::string& path, bool lock) {
  Close();

  const Result<OpenedFile> opened = OpenRegularFile(path);
  if (!opened) return Refuse(kCannotOpen, opened.error());
  std::FILE* file = opened->file;
  const int64_t fileSize = opened->size;

  const int64_t marker = ScanForSyncMarker(file, fileSize);
  // The scan has seen the marker; only the format fields after it are read.
  std::array<uint8_t, kNsvSyncHeaderSize> header{};
  if (marker < 0 ||
      ::fseeko(file, static_cast<off_t>(marker + static_cast<int64_t>(kNsvVideoFormatAt)),
               SEEK_SET) != 0 ||
      !ReadExactly(file, header.data() + kNsvVideoFormatAt, kNsvFormatSize)) {
    std::fclose(file);
    return Refuse(kNoSync, fileSize <= kScanMinRemaining
                               ? "it is too short to hold an NSV stream (" +
                                     std::to_string(fileSize) + " bytes)"
                           : fileSize > kMaxSyncScanBytes
                               ? "it holds no NSV sync frame in its first " +
                                     std::to_string(kMaxSyncScanBytes / (1024 * 1024)) + " MiB"
                               : "it holds no NSV sync frame");
  }

  const StreamFormat found = FormatOfSyncHeader(header.data());
  if (lock) format_ = found;
  if (found != format_) {
    std::fclose(file);
    return Refuse(kFormatDiffers, FormatDifference(found, format_));
  }
  if (::fseeko(file, static_cast<off_t>(marker), SEEK_SET) != 0) {
    std::fclose(file);
    return Refuse(kNoSync, std::string("it cannot be read: ") + std::strerror(errno));
  }
  file_ = file;
  openFailure_.clear();
  return marker;
}

int64_t TNSVReader::Refuse(int64_t result, std::string why) {
  openFailure_ = std::move(why);
  return result;
}

int32_t TNSVReader::ReadFrame() {
  frameBuffer_.clear();
  if (file_ == nullptr) return 0;

  // The whole header is read first; the frame is then rebuilt from it and the data that follows,
  // so the file is only ever read forward.
  std::array<uint8_t, kNsvSyncHeaderSize> header{};
  if (!ReadExactly(file_, header.data(), kNsvSyncMarker.size())) return 0;
  const size_t headerSize = NsvHeaderSize(header.data());
  if (headerSize == 0) return 0;
  if (!ReadExactly(file_, header.data() + kNsvSyncMarker.size(),
                   headerSize - kNsvSyncMarker.size())) {
    return 0;
  }

  bool splice = false;
  const size_t dataStart = BeginNsvFrame(header.data(), headerSize, Subtitle, frameBuffer_, splice);
  const size_t dataLength = frameBuffer_.size() - dataStart;
  if (!ReadExactly(file_, frameBuffer_.data() + dataStart, dataLength)) {
    frameBuffer_.clear();
    return 0;  // a pending subtitle stays pending
  }
  if (splice) Subtitle.Pending = false;
  return static_cast<int32_t>(frameBuffer_.size());
}

}  // namespace tilpaxo

namespace tilpaxo {

TNSVReader::SyncSearch TNSVReader::SkipToSync(int maxFrames) {
  if (file_ == nullptr) return SyncSearch::Ended;
  for (int passed = 0; passed < maxFrames; ++passed) {
    const off_t start = ::ftello(file_);
    std::array<uint8_t, kNsvNonSyncHeaderSize> header{};
    const size_t headerSize = start < 0 || !ReadExactly(file_, header.data(), kNsvSyncMarker.size())
                                  ? 0
                                  : NsvHeaderSize(header.data());
    if (headerSize == kNsvSyncHeaderSize) {
      ::fseeko(file_, start, SEEK_SET);
      return SyncSearch::AtSync;
    }
    const size_t rest = kNsvNonSyncHeaderSize - kNsvSyncMarker.size();
    if (headerSize == 0 || !ReadExactly(file_, header.data() + kNsvSyncMarker.size(), rest)) {
      if (start >= 0) ::fseeko(file_, start, SEEK_SET);
      return SyncSearch::Ended;
    }
    const NsvLengths lengths = DecodeNsvLengths(header.data() + NsvLengthsAt(headerSize));
    const off_t next = start + static_cast<off_t>(headerSize) +
                       static_cast<off_t>(lengths.videoLength) + lengths.audioLength;
    if (::fseeko(file_, next, SEEK_SET) != 0) return SyncSearch::Ended;
  }
  return SyncSearch::NotYet;
}

}  // namespace tilpaxo
