/*
 * Moves header text between files and the memo. Reading takes the whole file within a byte limit,
 * then cuts it into lines or turns its breaks into LF; writing builds all the CR LF bytes in
 * memory before it opens the file. Failures of either direction get their text from FileError,
 * which names the full path.
 */
#include "settings/header_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "common/error_text.h"
#include "common/regular_file.h"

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
    // CR LF is stepped over as one break, or it would add an empty line. "a\r\n\nb" gives "a",
    // then "" for the lone LF, then "b".
    i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
    start = i;
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

namespace {

std::string FullPath(const std::string& path) {
  std::error_code ignored;
  // With the error_code overload a failure gives an empty path instead of an exception; the path
  // is then shown as it was passed.
  const std::string full = std::filesystem::absolute(path, ignored).string();
  return full.empty() ? path : full;
}

std::string FileError(const char* what, const std::string& path, int error, size_t maxBytes = 0) {
  std::string reason = FileErrorReason(error);
  if (error == EFBIG) reason += " (more than " + std::to_string(maxBytes) + " bytes)";
  return ErrorBoxText(std::string(what) + " \"" + FullPath(path) + "\". " + reason);
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A write may take fewer bytes than asked: after 4 of 10, the loop goes on with the remaining
    // 6.
    bytes.remove_prefix(static_cast<size_t>(put));
  }
  return true;
}

}  // namespace

Result<std::vector<std::string>> ReadHeaderFile(const std::string& path, size_t maxBytes) {
  std::string text;
  const int error = ReadWholeRegularFile(path, maxBytes, text);
  if (error != 0) return Failure(FileError("Cannot open file", path, error, maxBytes));
  return SplitMemoLines(text);
}

std::string MemoTextFromFile(std::string_view bytes) {
  const size_t nul = bytes.find('\0');
  if (nul != std::string_view::npos) bytes = bytes.substr(0, nul);
  std::string text;
  text.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\r') {
      text.push_back(bytes[i]);
      continue;
    }
    text.push_back('\n');
    // The LF of a CR LF is skipped because its CR has already produced one; "\r\r\n" therefore
    // becomes two LFs.
    if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
  }
  return text;
}

Result<std::string> ReadHeaderText(const std::string& path) {
  std::string bytes;
  const int error = ReadWholeRegularFile(path, kMaxHeaderFileBytes, bytes);
  if (error != 0) return Failure(FileError("Cannot open file", path, error, kMaxHeaderFileBytes));
  return MemoTextFromFile(bytes);
}

Result<> WriteHeaderFile(const std::string& path, std::string_view memoText) {
  std::string bytes;
  bytes.reserve(memoText.size() + memoText.size() / 16);
  for (const char c : memoText) {
    if (c == '\n') bytes.push_back('\r');
    bytes.push_back(c);
  }
  int fd = -1;
  if (const int error = OpenRegularFileForWriting(path, fd); error != 0) {
    return Failure(FileError("Cannot create file", path, error));
  }
  const bool written = WriteAll(fd, bytes);
  // Saved before close, which may overwrite errno; the value is used only when the write failed.
  const int writeError = errno;
  // Closed after a failed write too, so the descriptor is not leaked; a failed close also counts
  // as a failed save.
  const bool closed = ::close(fd) == 0;
  if (!written) return Failure(FileError("Cannot create file", path, writeError));
  if (!closed) return Failure(FileError("Cannot create file", path, errno));
  return {};
}

}  // namespace tilpaxo
