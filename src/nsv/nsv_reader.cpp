#include "nsv/nsv_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace tilpaxo {
namespace {

constexpr std::array<uint8_t, 4> kSyncMarker{'N', 'S', 'V', 's'};
constexpr std::array<uint8_t, 4> kSubtitleType{'S', 'U', 'B', 'T'};
constexpr uint8_t kNonSyncMarker0 = 0xEF;
constexpr uint8_t kNonSyncMarker1 = 0xBE;

constexpr size_t kSyncHeaderSize = 24;
constexpr size_t kNonSyncHeaderSize = 7;
constexpr size_t kFormatSize = 13;  // the sync header's fields after the marker that the lock uses

// The scan reads blocks of 1024 bytes, each starting 3 bytes before the end of the last, so a
// marker cut by a block's end is seen whole in the next one. It gives up once no more than 2000
// bytes remain from a block's start.
constexpr size_t kScanBlockSize = 1024;
constexpr int64_t kScanOverlap = 3;
constexpr int64_t kScanMinRemaining = 2000;

constexpr uint32_t kMaxVideoLength = 0xFFFFF;       // the 20-bit field
constexpr size_t kMaxSubtitlePayload = 0xFFFF - 2;  // the chunk's data length is PayloadLength + 2
constexpr size_t kSubtitleFixedBytes = 14;          // the two terminators and the 12-byte trailer
constexpr size_t kChunkOverhead = 8;                // data length, type code, PayloadLength

bool ReadExactly(std::FILE* file, uint8_t* into, size_t size) {
  return size == 0 || std::fread(into, 1, size, file) == size;
}

uint16_t LoadU16(const uint8_t* bytes) {
  return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

uint8_t* StoreU16(uint8_t* out, size_t value) {
  out[0] = static_cast<uint8_t>(value & 0xFF);
  out[1] = static_cast<uint8_t>((value >> 8) & 0xFF);
  return out + 2;
}

// Only regular files are streamed: a directory, a FIFO or a device is refused like a file that
// cannot be opened (opening non-blocking keeps a FIFO without writer from hanging us).
std::FILE* OpenRegularFile(const std::string& path, int64_t& size) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  std::FILE* file = ::fdopen(fd, "rb");
  if (file == nullptr) {
    ::close(fd);
    return nullptr;
  }
  size = static_cast<int64_t>(info.st_size);
  return file;
}

// File offset of the first sync marker that the block scan finds, or -1.
int64_t ScanForSyncMarker(std::FILE* file, int64_t fileSize) {
  std::array<uint8_t, kScanBlockSize> block{};
  int64_t position = 0;
  while (fileSize - position > kScanMinRemaining) {
    if (::fseeko(file, static_cast<off_t>(position), SEEK_SET) != 0) return -1;
    const size_t got = std::fread(block.data(), 1, block.size(), file);
    const auto end = block.begin() + static_cast<std::ptrdiff_t>(got);
    const auto found = std::search(block.begin(), end, kSyncMarker.begin(), kSyncMarker.end());
    if (found != end) return position + (found - block.begin());
    // A short block means the file shrank or failed to read: nothing further to scan.
    if (got < block.size()) return -1;
    position += static_cast<int64_t>(kScanBlockSize) - kScanOverlap;
  }
  return -1;
}

StreamFormat FormatFromBytes(const uint8_t* bytes) {
  StreamFormat format;
  std::copy_n(bytes, 4, format.VideoFormat.begin());
  std::copy_n(bytes + 4, 4, format.AudioFormat.begin());
  format.Width = LoadU16(bytes + 8);
  format.Height = LoadU16(bytes + 10);
  format.FrameRate = bytes[12];
  return format;
}

}  // namespace

uint16_t TSUBT::Duration() const {
  return LoadU16(Trailer.data() + 2);
}

void TSUBT::SetDuration(uint16_t duration) {
  StoreU16(Trailer.data() + 2, duration);
}

std::array<uint8_t, 12> DefaultSubtitleTrailer() {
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

  int64_t fileSize = 0;
  std::FILE* file = OpenRegularFile(path, fileSize);
  if (file == nullptr) return kCannotOpen;

  const int64_t marker = ScanForSyncMarker(file, fileSize);
  std::array<uint8_t, kFormatSize> formatBytes{};
  if (marker < 0 ||
      ::fseeko(file, static_cast<off_t>(marker + static_cast<int64_t>(kSyncMarker.size())),
               SEEK_SET) != 0 ||
      !ReadExactly(file, formatBytes.data(), formatBytes.size())) {
    std::fclose(file);
    return kNoSync;
  }

  const StreamFormat found = FormatFromBytes(formatBytes.data());
  if (lock) format_ = found;
  if (found != format_) {
    std::fclose(file);
    return kFormatDiffers;
  }
  if (::fseeko(file, static_cast<off_t>(marker), SEEK_SET) != 0) {
    std::fclose(file);
    return kNoSync;
  }
  file_ = file;
  return marker;
}

int32_t TNSVReader::ReadFrame() {
  frameBuffer_.clear();
  if (file_ == nullptr) return 0;

  // The whole header is read first; the frame is then rebuilt from it and the data that follows,
  // so the file is only ever read forward.
  std::array<uint8_t, kSyncHeaderSize> header{};
  if (!ReadExactly(file_, header.data(), kSyncMarker.size())) return 0;
  size_t headerSize = 0;
  if (std::equal(kSyncMarker.begin(), kSyncMarker.end(), header.begin())) {
    headerSize = kSyncHeaderSize;
  } else if (header[0] == kNonSyncMarker0 && header[1] == kNonSyncMarker1) {
    headerSize = kNonSyncHeaderSize;
  } else {
    return 0;
  }
  if (!ReadExactly(file_, header.data() + kSyncMarker.size(), headerSize - kSyncMarker.size())) {
    return 0;
  }

  // The last five header bytes: aux count and video length, then audio length.
  const uint8_t* lengths = header.data() + headerSize - 5;
  const unsigned auxCount = lengths[0] & 0x0Fu;
  const uint32_t videoLength = static_cast<uint32_t>(lengths[0] >> 4) |
                               static_cast<uint32_t>(lengths[1] << 4) |
                               static_cast<uint32_t>(lengths[2] << 12);
  const uint32_t audioLength = LoadU16(lengths + 3);
  const size_t dataLength = size_t{videoLength} + audioLength;

  // The chunk's lengths come from the texts themselves, so the chunk always says what it holds.
  // A subtitle that would overflow a length field waits for a frame it fits into.
  const size_t payload = Subtitle.Language.size() + Subtitle.Text.size() + kSubtitleFixedBytes;
  const bool splice = Subtitle.Pending && auxCount == 0 && payload <= kMaxSubtitlePayload &&
                      videoLength + payload + kChunkOverhead <= kMaxVideoLength;

  if (!splice) {
    frameBuffer_.resize(headerSize + dataLength);
    std::copy_n(header.begin(), headerSize, frameBuffer_.begin());
  } else {
    const size_t chunkSize = payload + kChunkOverhead;
    frameBuffer_.resize(headerSize + chunkSize + dataLength);
    uint8_t* out = frameBuffer_.data();
    // The header up to the lengths stays as the file has it (19 bytes of a sync header).
    out = std::copy_n(header.begin(), headerSize - 5, out);
    const size_t newVideoLength = videoLength + chunkSize;
    *out++ = static_cast<uint8_t>(0x01 + ((newVideoLength & 0x0F) << 4));
    *out++ = static_cast<uint8_t>((newVideoLength >> 4) & 0xFF);
    *out++ = static_cast<uint8_t>((newVideoLength >> 12) & 0xFF);
    out = StoreU16(out, audioLength);
    out = StoreU16(out, payload + 2);
    out = std::copy(kSubtitleType.begin(), kSubtitleType.end(), out);
    out = StoreU16(out, payload);
    out = std::copy(Subtitle.Language.begin(), Subtitle.Language.end(), out);
    *out++ = 0;
    out = std::copy(Subtitle.Text.begin(), Subtitle.Text.end(), out);
    *out++ = 0;
    std::copy(Subtitle.Trailer.begin(), Subtitle.Trailer.end(), out);
  }

  const size_t dataStart = frameBuffer_.size() - dataLength;
  if (!ReadExactly(file_, frameBuffer_.data() + dataStart, dataLength)) {
    frameBuffer_.clear();
    return 0;  // a pending subtitle stays pending
  }
  if (splice) Subtitle.Pending = false;
  return static_cast<int32_t>(frameBuffer_.size());
}

}  // namespace tilpaxo
