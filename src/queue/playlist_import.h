#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

#include "common/playlist_extension.h"
#include "toolkit/window_ops.h"

namespace tilpaxo {

// A line longer than any path can be is skipped, and a file larger than any playlist is refused
// (EFBIG), so that /dev/zero or a wrong file cannot fill the memory or read for ever.
inline constexpr size_t kMaxPlaylistLineBytes = 4096;
inline constexpr size_t kMaxPlaylistBytes = 256u << 20;  // a million lines of 256 bytes

// The error box text for a failed open or read: the table's wording for the errno, with no
// full stop ("File not found", "I/O error 21").
std::string PlaylistErrorText(int errorNumber);

// Splits playlist bytes into lines: LF ends a line, a CR anywhere is dropped (so CR LF and LF give
// the same lines), Ctrl-Z (0x1A) ends the text, the last line needs no terminator. A line of more
// than kMaxPlaylistLineBytes is skipped whole. Feed it chunks; Finish() delivers the unterminated
// last line. Stops taking input once Ctrl-Z was seen.
class PlaylistLineSplitter {
 public:
  template <typename OnLine>
  void Feed(const char* data, size_t size, OnLine&& onLine);
  template <typename OnLine>
  void Finish(OnLine&& onLine);
  bool Ended() const { return ended_; }

 private:
  std::string line_;
  bool tooLong_ = false;  // the current line passed the limit: it is dropped at its end
  bool ended_ = false;
};

// Appends to the queue, in file order, every line of the playlist at `path` that names an
// existing regular file right now (relative lines against the current directory), unchanged.
// A failed open or read, or a file larger than kMaxPlaylistBytes, stops the import there, keeps
// what was appended and shows the error box. Returns false when it failed.
bool ImportPlaylist(const std::string& path, WindowOps& ui);

// The import without its error box: 0, or the errno that stopped it (EFBIG: too large).
int ImportPlaylistLines(const std::string& path, WindowOps& ui);

// Reads up to `size` bytes into `buffer`: the count read, 0 at the end, or -errno on failure.
using PlaylistRead = std::function<ssize_t(char* buffer, size_t size)>;

// The reading half of the import: appends the lines that name existing regular files until the
// end, a Ctrl-Z, a failed read or more than kMaxPlaylistBytes. Returns 0, or the errno of the
// failed read, or EFBIG.
int AppendPlaylistLines(const PlaylistRead& read, WindowOps& ui);

template <typename OnLine>
void PlaylistLineSplitter::Feed(const char* data, size_t size, OnLine&& onLine) {
  for (size_t i = 0; i < size && !ended_; ++i) {
    const char c = data[i];
    if (c == '\n') {
      if (!tooLong_) onLine(line_);
      line_.clear();
      tooLong_ = false;
    } else if (c == '\x1a') {
      ended_ = true;
    } else if (c != '\r' && !tooLong_) {
      if (line_.size() == kMaxPlaylistLineBytes) {
        tooLong_ = true;
        line_.clear();
      } else {
        line_.push_back(c);
      }
    }
  }
}

template <typename OnLine>
void PlaylistLineSplitter::Finish(OnLine&& onLine) {
  if (!line_.empty() && !tooLong_) onLine(line_);
  line_.clear();
  tooLong_ = false;
}

}  // namespace tilpaxo
