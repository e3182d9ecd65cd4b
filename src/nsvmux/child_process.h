#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace tilpaxo::nsvmux {

// The program to run was not found on PATH.
class ProgramMissing : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ChildResult {
  int exitCode = -1;       // the exit status, or -1 when a signal ended the child
  int signal = 0;          // the signal that ended it, if one did
  std::string errorTail;   // the last few KiB of its standard error
  double wallSeconds = 0;  // from start to reaping
  double cpuSeconds = 0;   // user + system time of the child
};

// Receives what the child writes on the descriptor childFds[index].
using ChildOutput = std::function<void(size_t index, std::span<const uint8_t> bytes)>;

// Runs argv[0], looked up on PATH, with an argument vector (no shell) and standard input from
// /dev/null. Its descriptors listed in `childFds` (1, 3, 4 ...) are pipes to us; standard error
// is always kept for ChildResult::errorTail, and standard output goes to /dev/null unless
// listed. Reads every pipe as data comes, so the child never stalls on a full one, and hands
// the bytes to `output`. If `output` throws, the child is stopped and reaped before the
// exception goes on.
ChildResult RunChild(const std::vector<std::string>& argv, const std::vector<int>& childFds,
                     const ChildOutput& output);

// The child being run, so a signal handler can stop it; 0 when none runs.
int RunningChildPid();

}  // namespace tilpaxo::nsvmux
