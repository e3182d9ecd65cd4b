#include "common/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/error_text.h"
#include "common/stop_request.h"

namespace tilpaxo {

namespace {

int Refusal(const struct stat& info) {
  return S_ISDIR(info.st_mode) ? EISDIR : kNotRegularFile;
}

// Checks what an open descriptor is and puts it back into blocking mode; closes it on refusal.
int KeepIfRegular(int fd) {
  struct stat info {};
  int error = 0;
  if (::fstat(fd, &info) != 0) {
    error = errno;
  } else if (!S_ISREG(info.st_mode)) {
    error = Refusal(info);
  } else if (const int flags = ::fcntl(fd, F_GETFL);
             flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    error = errno;
  }
  if (error != 0) ::close(fd);
  return error;
}

}  // namespace

std::string FileErrorReason(int error) {
  return error == kNotRegularFile ? "Not a regular file" : SystemErrorReason(error);
}

int OpenRegularFileForReading(const std::string& path, int& fd) {
  if (path.find('\0') != std::string::npos) return EINVAL;
  // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
  const int opened = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (opened < 0) return errno;
  if (const int error = KeepIfRegular(opened); error != 0) return error;
  fd = opened;
  return 0;
}

int OpenRegularFileForWriting(const std::string& path, int& fd) {
  if (path.find('\0') != std::string::npos) return EINVAL;
  // No O_TRUNC yet: nothing is emptied before the file is known to be a regular one.
  const int opened =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
  if (opened < 0) {
    const int error = errno;
    // A FIFO that nobody reads refuses a writer that does not wait (ENXIO): say what it is.
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) return Refusal(info);
    return error;
  }
  if (const int error = KeepIfRegular(opened); error != 0) return error;
  if (::ftruncate(opened, 0) != 0) {
    const int error = errno;
    ::close(opened);
    return error;
  }
  fd = opened;
  return 0;
}

int ReadWholeRegularFile(const std::string& path, size_t maxBytes, std::string& content) {
  int fd = -1;
  if (const int error = OpenRegularFileForReading(path, fd); error != 0) return error;
  char buffer[65536];
  int error = 0;
  for (;;) {
    if (StopRequested()) {
      error = EINTR;
      break;
    }
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      if (content.size() + static_cast<size_t>(got) > maxBytes) {
        error = EFBIG;
        break;
      }
      content.append(buffer, static_cast<size_t>(got));
    } else if (got == 0) {
      break;
    } else if (errno != EINTR) {
      error = errno;
      break;
    }
  }
  ::close(fd);
  return error;
}

}  // namespace tilpaxo
