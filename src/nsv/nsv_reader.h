#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "nsv/nsv_layout.h"

namespace tilpaxo {

// The sync-header values that must match across the files of one stream.
struct StreamFormat {
  std::array<uint8_t, 4> VideoFormat{};
  std::array<uint8_t, 4> AudioFormat{};
  uint16_t Width = 0;
  uint16_t Height = 0;
  uint8_t FrameRate = 0;

  bool operator==(const StreamFormat&) const = default;
};

// The format fields of the sync header that starts at `header`.
StreamFormat FormatOfSyncHeader(const uint8_t* header);

// How `found` differs from `stream`, first difference only: "its picture size 352x288 differs
// from the stream's 320x240". Empty when they are equal.
std::string FormatDifference(const StreamFormat& found, const StreamFormat& stream);

// One subtitle, spliced into the next frame without aux chunks while Pending.
struct TSUBT {
  std::string Language;
  std::string Text;
  // Words little-endian: 0, Duration, 0; then 0x7F, four 0xFF, 0.
  std::array<uint8_t, kNsvSubtitleTrailerSize> Trailer{};
  bool Pending = false;
  uint16_t PayloadLength = 0;  // (Language + Text + 14) mod 65536

  uint16_t Duration() const;
  void SetDuration(uint16_t duration);
};

// A trailer with every fixed byte set and Duration 0.
std::array<uint8_t, kNsvSubtitleTrailerSize> DefaultSubtitleTrailer();

class TNSVReader {
 public:
  // Open results.
  static constexpr int64_t kCannotOpen = -1;
  static constexpr int64_t kFormatDiffers = -2;
  static constexpr int64_t kNoSync = -3;
  // The first sync marker must start within this many bytes of the file's start.
  static constexpr int64_t kMaxSyncScanBytes = int64_t{1} << 20;

  TNSVReader();
  ~TNSVReader();
  TNSVReader(const TNSVReader&) = delete;
  TNSVReader& operator=(const TNSVReader&) = delete;

  // Offset of the first sync frame (0 or more), or one of the negative results above.
  int64_t Open(const std::string& path, bool lock);
  // Bytes now in FrameBuffer (7 or more), or 0 when the file yields no further frame.
  int32_t ReadFrame();
  // Passes over frames, reading only their headers, until the next frame is a sync frame; at most
  // maxFrames of them per call, so that a long search can be spread over calls. Ended: the file
  // yields no further frame (ReadFrame will say so too).
  enum class SyncSearch { AtSync, NotYet, Ended };
  SyncSearch SkipToSync(int maxFrames);
  void Close();

  bool IsOpen() const { return file_ != nullptr; }
  // Why the last Open failed, for the operator ("its picture size 352x288 differs from the
  // stream's 320x240"); empty after a successful one.
  const std::string& OpenFailure() const { return openFailure_; }
  const StreamFormat& Format() const { return format_; }
  const std::vector<uint8_t>& FrameBuffer() const { return frameBuffer_; }

  TSUBT Subtitle;

 private:
  int64_t Refuse(int64_t result, std::string why);

  StreamFormat format_{};
  std::string openFailure_;
  std::vector<uint8_t> frameBuffer_;
  std::FILE* file_ = nullptr;
};

}  // namespace tilpaxo
