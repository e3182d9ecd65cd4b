/*
 * Runs a program as a child whose output goes to files in a temporary directory, and measures it.
 * The constructor prepares everything, forks and executes; from then on Running() is the hub. It
 * polls wait4 without blocking, and once the child has ended Reap() stores its exit code and
 * usage. Waiting, signalling and the resource readings all ask Running() first, so CPU time and
 * peak memory come from /proc during the run and from the stored usage after it. The output
 * readers reread the files from the start on each call.
 */
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace tilpaxo::testing {

namespace {

long TicksPerSecond() {
  return sysconf(_SC_CLK_TCK);
}

}  // namespace

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  // Copies to the end of the file without asking for its size, which /proc files report as 0.
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing before the test flushes the buffer, so a write that fails only at that point is
  // noticed too.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path);
}

ChildProcess::ChildProcess(const std::string& program, const Options& options) {
  // mkdtemp overwrites the six X's in place, so the pattern must be a writable string.
  std::string pattern = (std::filesystem::temp_directory_path() / "tilpaxo-child.XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
  outPath_ = dir_ + "/stdout";
  errPath_ = dir_ + "/stderr";

  // Everything the child needs is prepared before fork: only async-signal-safe calls after it.
  std::vector<std::string> argStorage{program};
  argStorage.insert(argStorage.end(), options.args.begin(), options.args.end());
  // The pointers lead into argStorage, so it must be complete before this loop and stay unchanged
  // until execve.
  std::vector<char*> argv;
  for (std::string& arg : argStorage) argv.push_back(arg.data());
  argv.push_back(nullptr);

  // Merging through a map makes an entry from the options replace the inherited one; appending
  // would leave two entries with the same name.
  std::map<std::string, std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const size_t eq = text.find('=');
    if (eq != std::string::npos) env[text.substr(0, eq)] = text.substr(eq + 1);
  }
  for (const auto& [name, value] : options.env) {
    if (value) {
      env[name] = *value;
    } else {
      env.erase(name);
    }
  }
  std::vector<std::string> envStorage;
  for (const auto& [name, value] : env) envStorage.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& entry : envStorage) envp.push_back(entry.data());
  envp.push_back(nullptr);

  // dup2 does not copy the close-on-exec flag: the child keeps descriptors 0, 1 and 2, while the
  // originals close at execve.
  const int out = ::open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int err = ::open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (out < 0 || err < 0 || in < 0) throw std::runtime_error("cannot open the child's files");

  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    // Signals ignored or blocked by the test runner must not leak into the child.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (const int signal : {SIGPIPE, SIGINT, SIGTERM}) sigaction(signal, &standard, nullptr);
    ::execve(program.c_str(), argv.data(), envp.data());
    // Reached only when execve fails, which the parent then sees as exit code 127. _exit skips the
    // exit handlers and stdio buffers inherited from the test runner, which would otherwise run or
    // be written twice.
    _exit(127);
  }
  ::close(out);
  ::close(err);
  ::close(in);
  if (pid_ < 0) throw std::runtime_error("fork failed");
}

ChildProcess::~ChildProcess() {
  // Without an exit code the child has not been reaped, so its process id cannot have passed to
  // another process and the kill hits the right one.
  if (!exitCode_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    rusage usage{};
    if (::wait4(pid_, &status, 0, &usage) == pid_) Reap(status, usage);
  }
  // The overload with an error code reports failure without throwing, as a destructor must not
  // throw.
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

void ChildProcess::Reap(int status, const rusage& usage) {
  usage_ = usage;
  // An exit with 3 gives 3; an end by SIGKILL, signal 9, gives 128 + 9 = 137.
  exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool ChildProcess::Running() {
  // This check must come first: a child can be reaped only once, and a second wait4 would return
  // -1, which the code below would take for still running.
  if (exitCode_) return false;
  int status = 0;
  rusage usage{};
  // With WNOHANG wait4 returns 0 at once while the child runs, and its process id when it has just
  // been reaped.
  if (::wait4(pid_, &status, WNOHANG, &usage) == pid_) {
    Reap(status, usage);
    return false;
  }
  return true;
}

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (Running()) {
    // Tested after Running(), so a child that has already ended yields its code even with a
    // timeout of 0.
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return exitCode_;
}

void ChildProcess::Signal(int signal) {
  // Running() reaps an ended child, so no signal goes to a process id that may have been reused.
  if (Running()) ::kill(pid_, signal);
}

std::string ChildProcess::Stdout() const {
  return ReadFile(outPath_);
}
std::string ChildProcess::Stderr() const {
  return ReadFile(errPath_);
}

std::vector<std::string> ChildProcess::StdoutLines() const {
  std::vector<std::string> lines;
  std::istringstream in(Stdout());
  // getline also returns a last line without a newline, so during the run the last entry may be
  // half written.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> ChildProcess::StdoutMessages() const {
  std::vector<std::string> messages;
  for (const std::string& line : StdoutLines()) {
    // "12:00:01 clip done" becomes "clip done"; a line without a blank is kept whole.
    const size_t blank = line.find(' ');
    messages.push_back(blank == std::string::npos ? line : line.substr(blank + 1));
  }
  return messages;
}

int ChildProcess::CountStdoutLinesEndingWith(const std::string& suffix) const {
  int count = 0;
  for (const std::string& line : StdoutLines()) {
    // The size test comes first because the subtraction in the next condition would wrap around
    // for a line shorter than the suffix.
    if (line.size() >= suffix.size() &&
        line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0) {
      ++count;
    }
  }
  return count;
}

bool ChildProcess::WaitForStdoutLine(const std::string& suffix, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (CountStdoutLinesEndingWith(suffix) > 0) return true;
    if (!Running() || std::chrono::steady_clock::now() >= deadline) {
      // Counts again because the child may have written the line and ended between the first count
      // and the check of Running().
      return CountStdoutLinesEndingWith(suffix) > 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

double ChildProcess::CpuSeconds() {
  if (Running()) {
    // Fields 14 and 15 of /proc/PID/stat, counted after the command's closing parenthesis.
    const std::string stat = ReadFile("/proc/" + std::to_string(pid_) + "/stat");
    const size_t close = stat.rfind(')');
    if (close != std::string::npos) {
      // Skips the parenthesis and the blank after it, so the first word read is field 3, where the
      // index starts.
      std::istringstream fields(stat.substr(close + 2));
      std::string field;
      long utime = 0;
      long stime = 0;
      for (int index = 3; fields >> field; ++index) {
        if (index == 14) utime = std::stol(field);
        if (index == 15) {
          stime = std::stol(field);
          break;
        }
      }
      // Both times are in clock ticks: at 100 ticks per second, 150 + 50 ticks are 2.0 s.
      return static_cast<double>(utime + stime) / static_cast<double>(TicksPerSecond());
    }
  }
  auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage_.ru_utime) + seconds(usage_.ru_stime);
}

long ChildProcess::PeakMemoryKib() {
  if (Running()) {
    std::istringstream status(ReadFile("/proc/" + std::to_string(pid_) + "/status"));
    for (std::string line; std::getline(status, line);) {
      // The prefix has six characters; stol skips the blanks after it and stops before the unit.
      if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
  }
  // Linux gives ru_maxrss in KiB, the same unit as VmHWM.
  return usage_.ru_maxrss;
}

long ChildProcess::ResidentKib() {
  if (!Running()) return -1;
  std::istringstream status(ReadFile("/proc/" + std::to_string(pid_) + "/status"));
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  // Also reached when the child ends between the check and the read, as an ended process has no
  // VmRSS line.
  return -1;
}

int ChildProcess::OpenDescriptors() {
  if (!Running()) return -1;
  std::error_code error;
  std::filesystem::directory_iterator entries("/proc/" + std::to_string(pid_) + "/fd", error);
  if (error) return -1;
  int count = 0;
  for (auto it = entries; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) return -1;
    ++count;
  }
  return count;
}

int RunToEnd(const std::string& program, const std::vector<std::string>& args, std::string& out,
             std::string& err) {
  ChildProcess child(program, {args, {}});
  // After 60 s this is empty and the result becomes -1; the destructor then kills the child. The
  // output must be copied before that, since the destructor removes the files.
  const std::optional<int> code = child.Wait(std::chrono::seconds(60));
  out = child.Stdout();
  err = child.Stderr();
  return code.value_or(-1);
}

}  // namespace tilpaxo::testing
