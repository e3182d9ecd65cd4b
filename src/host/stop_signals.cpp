#include "host/stop_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <stdexcept>

#include "common/stop_request.h"

namespace tilpaxo {

namespace {

int pipeFds[2] = {-1, -1};

extern "C" void OnStopSignal(int) {
  const int savedErrno = errno;
  MarkStopRequested();
  const char byte = 1;
  // A full pipe already holds a pending stop.
  [[maybe_unused]] const ssize_t ignored = ::write(pipeFds[1], &byte, 1);
  errno = savedErrno;
}

sigset_t StopSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, signal);
  return set;
}

}  // namespace

void BlockStopSignals() {
  const sigset_t set = StopSignalSet();
  sigprocmask(SIG_BLOCK, &set, nullptr);
}

Result<> InstallStopSignals() {
  std::signal(SIGPIPE, SIG_IGN);
  if (pipeFds[0] >= 0) return {};
  if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
    return Failure("cannot create the signal pipe");
  }
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
  // Blocked since the program was loaded, or by whoever started it: a signal that waits is
  // delivered to the handler here.
  const sigset_t set = StopSignalSet();
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  return {};
}

bool StopSignalReceived() {
  return StopRequested();
}

StopSignals::StopSignals(std::function<void()> onStop) : onStop_(std::move(onStop)) {
  if (pipeFds[0] < 0) throw std::logic_error("stop signals are not installed");
  // A byte already in the pipe makes the notifier fire once the event loop runs.
  notifier_ = std::make_unique<QSocketNotifier>(pipeFds[0], QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { Drain(); });
}

StopSignals::~StopSignals() = default;

void StopSignals::Drain() {
  char bytes[64];
  while (::read(pipeFds[0], bytes, sizeof bytes) > 0) {
  }
  if (onStop_) onStop_();
}

}  // namespace tilpaxo
