#include "settings/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "common/regular_file.h"

namespace tilpaxo {

namespace {

constexpr size_t kWriteChunk = 64 * 1024;

std::string Reason(int error) {
  return std::strerror(error);
}

std::string ReadError(const std::string& path, const std::string& reason) {
  return "cannot read the settings file " + path + ": " + reason;
}

std::string ReadFailure(int error) {
  if (error == EISDIR || error == kNotRegularFile) return "not a regular file";
  if (error == EFBIG) return "larger than " + std::to_string(kMaxSettingsFileBytes >> 20) + " MiB";
  return Reason(error);
}

std::string WriteError(const std::string& path, const std::string& reason) {
  return "cannot write the settings file " + path + ": " + reason;
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Closes now and reports the close's own failure (a delayed write error shows up here).
  int Close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

// Creates the missing directories above `path`, each readable by the user only.
int MakeParentDirectories(const std::filesystem::path& directory) {
  if (directory.empty()) return 0;
  struct stat info {};
  if (::stat(directory.c_str(), &info) == 0) return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
  if (errno != ENOENT) return errno;
  if (const int parent = MakeParentDirectories(directory.parent_path()); parent != 0) {
    return parent;
  }
  if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  return 0;
}

int WriteAll(int fd, std::string_view content, const WriteCall& writeCall) {
  while (!content.empty()) {
    const size_t size = std::min(content.size(), kWriteChunk);
    const ssize_t written =
        writeCall ? writeCall(fd, content.data(), size) : ::write(fd, content.data(), size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (written == 0) return EIO;
    content.remove_prefix(static_cast<size_t>(written));
  }
  return 0;
}

}  // namespace

Result<SettingsContent> ReadSettingsFile(const std::string& path) {
  SettingsContent result;
  std::string content;
  // Without waiting on a FIFO put in the file's place, so it cannot hold the start-up.
  const int error = ReadWholeRegularFile(path, kMaxSettingsFileBytes, content);
  if (error == ENOENT) return result;
  if (error != 0) return Failure(ReadError(path, ReadFailure(error)));
  result.found = true;
  result.blank = TrimBlanks(content).empty();
  result.ini = IniFile::Parse(content);
  return result;
}

Result<> WriteSettingsFile(const std::string& path, std::string_view content,
                           const WriteCall& writeCall) {
  // Never through a symbolic link: the file it names may be anybody's, and replacing the link
  // itself would quietly undo the operator's arrangement. Nor over a FIFO, a device or a folder.
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0) {
    if (S_ISLNK(info.st_mode)) {
      return Failure(
          WriteError(path, "a symbolic link; neither it nor the file it names is changed"));
    }
    if (!S_ISREG(info.st_mode)) {
      return Failure(WriteError(path, "not a regular file"));
    }
  }
  const std::filesystem::path target = path;
  const std::filesystem::path directory = target.parent_path();
  if (const int error = MakeParentDirectories(directory); error != 0) {
    return Failure(WriteError(path, Reason(error)));
  }

  std::string temporary = (directory / (target.filename().string() + ".XXXXXX")).string();
  Descriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
  if (file.get() < 0) {
    return Failure(WriteError(path, Reason(errno)));
  }
  int error = ::fchmod(file.get(), 0600) == 0 ? 0 : errno;
  if (error == 0) error = WriteAll(file.get(), content, writeCall);
  if (error == 0 && ::fsync(file.get()) != 0) error = errno;
  if (file.Close() != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    return Failure(WriteError(path, Reason(error)));
  }
  // The rename itself reaches the disk with the directory; failing that is not worth a word.
  if (const int dir =
          ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace tilpaxo
