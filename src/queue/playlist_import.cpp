#include "queue/playlist_import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "common/regular_file.h"
#include "common/stop_request.h"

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
    case kNotRegularFile:
      return "Not a regular file";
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

}  // namespace

int AppendPlaylistLines(const PlaylistRead& read, WindowOps& ui) {
  const auto appendIfFile = [&ui](const std::string& line) {
    if (NamesRegularFile(line)) ui.QueueAppend(line);
  };
  PlaylistLineSplitter splitter;
  std::vector<char> buffer(64 * 1024);
  size_t total = 0;
  while (!splitter.Ended()) {
    // A million names to look up take a while: a stop signal ends the import between chunks.
    if (StopRequested()) return EINTR;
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
  // Stopped by a signal: the program is on its way out, and nobody would answer a box.
  if (error == EINTR && StopRequested()) return false;
  ui.ShowError(PlaylistErrorText(error));  // the box adds the full stop
  return false;
}

int ImportPlaylistLines(const std::string& path, WindowOps& ui) {
  int fd = -1;
  int error = OpenRegularFileForReading(path, fd);
  if (error == 0) {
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
