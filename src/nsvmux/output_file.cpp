/*
 * Writes a file by way of a temporary one in the same directory, which Commit renames into place.
 * The constructor creates the temporary file, Write appends through a large buffer, and the
 * destructor removes whatever was not committed. The temporary path is mirrored in a file-wide
 * buffer so that the signal handler can remove it too; that buffer holds a single path, that of
 * the latest OutputFile.
 */
#include "nsvmux/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "nsvmux/child_process.h"

namespace tilpaxo::nsvmux {
namespace {

// The temporary path, for the signal handler (which may only use async-signal-safe calls).
char pendingTemp[4096];

void OnSignal(int sig) {
  if (pendingTemp[0] != '\0') unlink(pendingTemp);
  const int child = RunningChildPid();
  if (child > 0) kill(child, SIGTERM);
  // With the default action restored, the raised signal ends the process once the handler returns,
  // so the parent sees a death by that signal and not a normal exit.
  signal(sig, SIG_DFL);
  raise(sig);
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

OutputFile::OutputFile(const std::string& path) : path_(path) {
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    throw OutputError("OUTPUT '" + path + "' is a directory; name a file, e.g. " + path +
                      "/out.nsv.");
  }
  const std::string dir = DirectoryOf(path);
  // Staying in the target's directory keeps the later rename within one file system. For
  // "out/a.nsv" the pattern is "out/.a.nsv.XXXXXX.part"; the 5 given to mkstemps is the length of
  // ".part".
  std::string pattern = dir + "/." + BaseOf(path) + ".XXXXXX.part";
  if (pattern.size() >= sizeof pendingTemp) {
    throw OutputError("OUTPUT '" + path + "': the path is too long.");
  }
  const int fd = mkstemps(pattern.data(), 5);
  if (fd < 0) {
    const int err = errno;
    throw OutputError("cannot write OUTPUT '" + path + "' in directory '" + dir +
                      "': " + std::strerror(err) +
                      ". Choose a directory that exists and that you may write to.");
  }
  tempPath_ = pattern;
  std::memcpy(pendingTemp, tempPath_.c_str(), tempPath_.size() + 1);
  // The finished file gets the usual permissions, not mkstemp's 0600.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  file_ = fdopen(fd, "wb");
  if (file_ == nullptr) {
    const int err = errno;
    close(fd);
    Fail("cannot write", err);
  }
  std::setvbuf(file_, nullptr, _IOFBF, 1 << 20);
}

OutputFile::~OutputFile() {
  if (file_ != nullptr) std::fclose(file_);
  if (!committed_ && !tempPath_.empty()) unlink(tempPath_.c_str());
  pendingTemp[0] = '\0';
}

void OutputFile::Fail(const std::string& what, int err) {
  throw OutputError(what + " '" + path_ + "' (temporary file '" + tempPath_ +
                    "'): " + std::strerror(err) + ". Free some space or choose another place.");
}

void OutputFile::Write(std::span<const uint8_t> bytes) {
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
    Fail("cannot write", errno);
  }
}

void OutputFile::Commit() {
  if (std::fflush(file_) != 0) Fail("cannot write", errno);
  // EINVAL means that the file does not support syncing, which is no write error.
  if (fsync(fileno(file_)) != 0 && errno != EINVAL) Fail("cannot write", errno);
  const int closed = std::fclose(file_);
  // Cleared before the result is looked at: the stream is gone even when fclose fails, and the
  // destructor must not close it again.
  file_ = nullptr;
  if (closed != 0) Fail("cannot write", errno);
  if (std::rename(tempPath_.c_str(), path_.c_str()) != 0) Fail("cannot rename onto", errno);
  committed_ = true;
  pendingTemp[0] = '\0';
}

void InstallCleanupOnSignals() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
}

}  // namespace tilpaxo::nsvmux
