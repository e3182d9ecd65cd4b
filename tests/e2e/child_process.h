#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>
#include "temp_dir.h"

namespace tilpaxo::testing {

// A program run as a child with its standard output and error going to files, so that a test can
// read what it wrote so far without draining pipes. The destructor kills and reaps it.
class ChildProcess {
 public:
  struct Options {
    std::vector<std::string> args;                          // after the program's path
    std::map<std::string, std::optional<std::string>> env;  // nullopt removes the variable
  };

  ChildProcess(const std::string& program, const Options& options);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t Pid() const { return pid_; }
  bool Running();
  // The exit code, or 128 + signal number; nullopt when it has not ended within `timeout`.
  std::optional<int> Wait(std::chrono::milliseconds timeout);
  void Signal(int signal);

  std::string Stdout() const;
  std::string Stderr() const;
  // Lines of standard output so far, and how many of them end with `suffix`.
  std::vector<std::string> StdoutLines() const;
  // Standard output's lines without their first word: the log messages without the time of day.
  std::vector<std::string> StdoutMessages() const;
  int CountStdoutLinesEndingWith(const std::string& suffix) const;
  // Waits until standard output has a line ending with `suffix`.
  bool WaitForStdoutLine(const std::string& suffix, std::chrono::milliseconds timeout);

  // User + system CPU seconds used so far (from /proc while it runs, from wait4 after).
  double CpuSeconds();
  // Peak resident memory in KiB: VmHWM while it runs, ru_maxrss after.
  long PeakMemoryKib();
  // Resident memory in KiB (VmRSS) and the number of open descriptors, read from /proc while it
  // runs; -1 when it has ended or /proc cannot be read.
  long ResidentKib();
  int OpenDescriptors();

 private:
  void Reap(int status, const rusage& usage);

  pid_t pid_ = -1;
  std::optional<int> exitCode_;
  rusage usage_{};
  std::string outPath_;
  std::string errPath_;
  std::string dir_;
};

// Reads a whole file; empty when it cannot be read.
std::string ReadFile(const std::string& path);
// Writes a file, replacing it; throws on failure.
void WriteFile(const std::string& path, const std::string& bytes);
// Runs `program` with `args` to its end (at most 60 s); its exit status (-1 when it did not end),
// with what it wrote on its standard output and error.
int RunToEnd(const std::string& program, const std::vector<std::string>& args, std::string& out,
             std::string& err);

}  // namespace tilpaxo::testing
