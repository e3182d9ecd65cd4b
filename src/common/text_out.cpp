/*
 * Buffers text and hands finished lines to write(2); without a descriptor it only collects.
 */
#include "common/text_out.h"

#include <unistd.h>

#include <cerrno>

namespace tilpaxo {

TextOut& TextOut::operator<<(std::string_view text) {
  text_.append(text);
  if (fd_ < 0) return *this;
  // Looks for the last newline, so several lines go out in one piece: "a\nb\nc" sends "a\nb\n" and
  // keeps "c".
  const size_t lineEnd = text_.rfind('\n');
  if (lineEnd == std::string::npos) return *this;
  WriteOut(std::string_view(text_).substr(0, lineEnd + 1));
  text_.erase(0, lineEnd + 1);
  return *this;
}

void TextOut::Flush() {
  if (fd_ < 0 || text_.empty()) return;
  WriteOut(text_);
  text_.clear();
}

void TextOut::WriteOut(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd_, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      // Keeps the first error only; a write of zero bytes counts as EIO, which also ends the loop.
      if (error_ == 0) error_ = wrote < 0 ? errno : EIO;
      return;
    }
    bytes.remove_prefix(static_cast<size_t>(wrote));
  }
}

TextOut& StandardOutput() {
  static TextOut out(STDOUT_FILENO);
  return out;
}

TextOut& StandardError() {
  static TextOut err(STDERR_FILENO);
  return err;
}

}  // namespace tilpaxo
