#include "queue/playlist_import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace tilpaxo {

std::string PlaylistErrorText(int errorNumber) {
  switch (errorNumber) {
    case ENOENT:
    case ENOTDIR:
      return "File not found";
    case ENAMETOOLONG:
    case EINVAL:
      return "Invalid filename";
    case EMFILE:
    case ENFILE:
      return "Too many open files";
    case EACCES:
    case EPERM:
      return "File access denied";
    case ENOSPC:
      return "Disk full";
    case EFBIG:
      return "File too large";
    default:
      return "I/O error " + std::to_string(errorNumber);
  }
}

namespace {

bool NamesRegularFile(const std::string& line) {
  // A name with a NUL byte in it cannot name a file; the C string would cut it short.
  if (line.empty() || line.find('\0') != std::string::npos) return false;
  struct stat info {};
  return ::stat(line.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Opens without blocking on a FIFO that has no writer, then reads in blocking mode.
int OpenForReading(const std::string& path) {
  if (path.find('\0') != std::string::npos) {
    errno = EINVAL;
    return -1;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

}  // namespace

int AppendPlaylistLines(const PlaylistRead& read, WindowOps& ui) {
  const auto appendIfFile = [&ui](const std::string& line) {
    if (NamesRegularFile(line)) ui.QueueAppend(line);
  };
  PlaylistLineSplitter splitter;
  std::vector<char> buffer(64 * 1024);
  size_t total = 0;
  while (!splitter.Ended()) {
    const ssize_t got = read(buffer.data(), buffer.size());
    if (got == -EINTR) continue;
    if (got < 0) return static_cast<int>(-got);
    if (got == 0) break;
    total += static_cast<size_t>(got);
    if (total > kMaxPlaylistBytes) return EFBIG;
    splitter.Feed(buffer.data(), static_cast<size_t>(got), appendIfFile);
  }
  splitter.Finish(appendIfFile);
  return 0;
}

bool ImportPlaylist(const std::string& path, WindowOps& ui) {
  const int error = ImportPlaylistLines(path, ui);
  if (error == 0) return true;
  ui.ShowError(PlaylistErrorText(error));  // the box adds the full stop
  return false;
}

int ImportPlaylistLines(const std::string& path, WindowOps& ui) {
  int error = 0;
  const int fd = OpenForReading(path);
  if (fd < 0) {
    error = errno;
  } else {
    error = AppendPlaylistLines(
        [fd](char* buffer, size_t size) -> ssize_t {
          const ssize_t got = ::read(fd, buffer, size);
          return got < 0 ? -errno : got;
        },
        ui);
    ::close(fd);
  }
  return error;
}

}  // namespace tilpaxo
