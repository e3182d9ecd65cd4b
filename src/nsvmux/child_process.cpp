/*
 * Runs one external program to its end and streams what it writes to a callback. RunChild makes
 * one pipe per wanted descriptor plus one for standard error, spawns the child on their write
 * ends, then polls the read ends until each has reached its end. Only then does it reap the child
 * and fill in the result. The pid is shared through a file-level variable for the length of the
 * run.
 */
#include "nsvmux/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <system_error>
#include <utility>

extern char** environ;

namespace tilpaxo::nsvmux {
namespace {

// One slot, so one child at a time. A signal handler may read it, hence volatile sig_atomic_t; 0
// means none.
volatile sig_atomic_t runningChild = 0;
constexpr size_t kErrorTailBytes = 4096;
constexpr int kPipeBytes = 1 << 20;
constexpr useconds_t kBatchMicroseconds = 5000;

// Pipe ends at 10 or above, close-on-exec, so that moving them onto 2, 3, 4 in the child never
// lands on one another.
void MakePipe(int fds[2]) {
  int raw[2];
  if (pipe2(raw, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  for (int i = 0; i < 2; ++i) {
    fds[i] = fcntl(raw[i], F_DUPFD_CLOEXEC, 10);
    // Saved at once, because the close below may overwrite errno.
    const int err = errno;
    close(raw[i]);
    if (fds[i] < 0) throw std::system_error(err, std::generic_category(), "fcntl");
  }
}

double Seconds(const timeval& tv) {
  return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
}

}  // namespace

int RunningChildPid() {
  return runningChild;
}

ChildResult RunChild(const std::vector<std::string>& argv, const std::vector<int>& childFds,
                     const ChildOutput& output) {
  // Pipe 0 is standard error; pipe i + 1 is childFds[i].
  const size_t streams = 1 + childFds.size();
  // -1 marks an end that is not open, so closeAll can run at any stage and never closes a
  // descriptor twice.
  std::vector<std::array<int, 2>> pipes(streams, {-1, -1});
  auto closeAll = [&] {
    for (auto& ends : pipes) {
      for (int& fd : ends) {
        if (fd >= 0) close(std::exchange(fd, -1));
      }
    }
  };
  try {
    for (auto& ends : pipes) {
      MakePipe(ends.data());
      // Room for a few hundred milliseconds of output, so we can read in batches (below).
      fcntl(ends[0], F_SETPIPE_SZ, kPipeBytes);
    }
  } catch (...) {
    closeAll();
    throw;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The actions run in the child in this order: a childFds entry of 1 replaces the /dev/null
  // opened here. dup2 leaves close-on-exec off on its target, so only the wanted descriptors
  // outlive the exec.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipes[0][1], 2);
  for (size_t i = 0; i < childFds.size(); ++i) {
    posix_spawn_file_actions_adddup2(&actions, pipes[i + 1][1], childFds[i]);
  }

  std::vector<char*> args;
  // The pointers borrow argv's strings; the spawn call needs a null pointer after the last one.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawnError = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Our copies of the write ends must go, or read would never report the end of a pipe and the
  // loop below would never finish.
  for (auto& ends : pipes) close(std::exchange(ends[1], -1));
  // posix_spawnp returns the error number itself and does not report through errno.
  if (spawnError != 0) {
    closeAll();
    if (spawnError == ENOENT || spawnError == EACCES) throw ProgramMissing(argv[0]);
    throw std::system_error(spawnError, std::generic_category(), "starting " + argv[0]);
  }
  runningChild = pid;

  ChildResult result;
  std::exception_ptr failure;
  // As large as the size asked for each pipe, so one read can empty a full one.
  std::vector<uint8_t> chunk(kPipeBytes);
  size_t open = streams;
  while (open > 0 && !failure) {
    std::vector<pollfd> fds;
    std::vector<size_t> index;
    for (size_t i = 0; i < streams; ++i) {
      // A finished pipe is left out, so positions in fds shift; index maps them back to pipe
      // numbers.
      if (pipes[i][0] < 0) continue;
      fds.push_back({pipes[i][0], POLLIN, 0});
      index.push_back(i);
    }
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      failure = std::make_exception_ptr(std::system_error(errno, std::generic_category(), "poll"));
      break;
    }
    // ffmpeg writes every packet on its own; waking for each one costs more than the muxing.
    // A short pause lets several gather, while the pipes are large enough not to stall it.
    if (streams > 2) usleep(kBatchMicroseconds);
    for (size_t k = 0; k < fds.size() && !failure; ++k) {
      // A hang-up also sets revents, without POLLIN; the read then returns 0 and the pipe is
      // retired.
      if (fds[k].revents == 0) continue;
      const size_t i = index[k];
      const ssize_t count = read(pipes[i][0], chunk.data(), chunk.size());
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) {
        close(std::exchange(pipes[i][0], -1));
        --open;
        continue;
      }
      const std::span<const uint8_t> bytes(chunk.data(), static_cast<size_t>(count));
      if (i == 0) {
        result.errorTail.append(bytes.begin(), bytes.end());
        // Trimming only past twice the limit saves moving the tail on every read: 8192 bytes stay,
        // 8193 are cut to 4096. The last trim comes after reaping.
        if (result.errorTail.size() > 2 * kErrorTailBytes) {
          result.errorTail.erase(0, result.errorTail.size() - kErrorTailBytes);
        }
        continue;
      }
      try {
        output(i - 1, bytes);
      } catch (...) {
        // Held back, not thrown on, since the child must first be stopped and reaped. Setting it
        // ends both loops.
        failure = std::current_exception();
      }
    }
  }
  if (failure) kill(pid, SIGTERM);
  // Before the wait, so that a child blocked on a full pipe has its write fail instead of waiting
  // for a reader.
  closeAll();

  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  // Once reaped, the number may be given to another process, which a signal handler must not hit.
  runningChild = 0;
  result.wallSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.cpuSeconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
  if (WIFEXITED(status)) {
    result.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  if (result.errorTail.size() > kErrorTailBytes) {
    result.errorTail.erase(0, result.errorTail.size() - kErrorTailBytes);
  }
  if (failure) std::rethrow_exception(failure);
  return result;
}

}  // namespace tilpaxo::nsvmux
