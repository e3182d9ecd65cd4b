/*
 * Reads a header template from disk up to a size limit and cuts it into memo lines. The read step
 * reports an errno, which becomes the error text with the full path; a failed read returns no
 * lines, even when part of the file had arrived.
 */
#include "app/header_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace tilpaxo {

std::vector<std::string> SplitMemoLines(std::string_view text) {
  const size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  std::vector<std::string> lines;
  size_t start = 0;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c != '\r' && c != '\n') {
      ++i;
      continue;
    }
    lines.emplace_back(text.substr(start, i - start));
    // CR LF is stepped over as one break: "a\r\nb" gives "a" and "b", where single steps would put
    // an empty line between them.
    i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
    start = i;
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

namespace {

// The whole file, or the errno that stopped the read: EFBIG once it holds more than maxBytes.
int ReadWholeFile(const std::string& path, size_t maxBytes, std::string& text) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  char buffer[65536];
  int error = 0;
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      // Tested before the append, so text never outgrows maxBytes; a file of exactly maxBytes
      // still passes.
      if (text.size() + static_cast<size_t>(got) > maxBytes) {
        error = EFBIG;
        break;
      }
      text.append(buffer, static_cast<size_t>(got));
    } else if (got == 0) {
      break;
    } else if (errno != EINTR) {
      // Kept before close can change errno. EINTR does not get here: the loop reads again.
      error = errno;
      break;
    }
  }
  ::close(fd);
  return error;
}

}  // namespace

HeaderFileResult ReadHeaderFile(const std::string& path, size_t maxBytes) {
  HeaderFileResult result;
  std::string text;
  const int error = ReadWholeFile(path, maxBytes, text);
  if (error != 0) {
    std::error_code ignored;
    const std::string fullPath = std::filesystem::absolute(path, ignored).string();
    std::string reason = std::strerror(error);
    if (error == EFBIG) reason += " (more than " + std::to_string(maxBytes) + " bytes)";
    result.error = "Cannot open file \"" + fullPath + "\". " + reason + ".";
    return result;
  }
  result.ok = true;
  result.lines = SplitMemoLines(text);
  return result;
}

}  // namespace tilpaxo
