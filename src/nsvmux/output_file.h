#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <stdexcept>
#include <string>

namespace tilpaxo::nsvmux {

class OutputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The output is written to a hidden temporary file beside it and renamed over it only when
// complete, so a failure (or a signal) never leaves a partial OUTPUT. The temporary file is
// removed by the destructor unless Commit succeeded.
class OutputFile {
 public:
  explicit OutputFile(const std::string& path);  // throws OutputError
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void Write(std::span<const uint8_t> bytes);  // throws OutputError
  void Commit();                               // throws OutputError
  const std::string& TempPath() const { return tempPath_; }

 private:
  void Fail(const std::string& what, int err);
  std::string path_;
  std::string tempPath_;
  std::FILE* file_ = nullptr;
  bool committed_ = false;
};

// Removes the temporary file and stops the ffmpeg child on SIGINT, SIGTERM and SIGHUP.
void InstallCleanupOnSignals();

}  // namespace tilpaxo::nsvmux
