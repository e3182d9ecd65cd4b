#pragma once

#include <functional>
#include <memory>

#include "common/result.h"

class QSocketNotifier;

namespace tilpaxo {

// Blocks SIGINT, SIGTERM and SIGHUP, so that one arriving before InstallStopSignals waits for its
// handler instead of ending the process. Async-signal-safe; the entry points call it at load.
void BlockStopSignals();

// Installs the process's signal handling, first thing in main, before any option file is read:
// SIGPIPE is ignored (a log or a peer that went away is a failed write, never a killed process),
// and SIGINT, SIGTERM and SIGHUP are recorded as a request to stop. The handler only writes one
// byte to a pipe (async-signal-safe). Then it unblocks them, so one that came before is handled
// now. Once per process. Fails when the pipe cannot be made (no descriptors left).
Result<> InstallStopSignals();

// Whether a stop signal has arrived since InstallStopSignals.
bool StopSignalReceived();

// Turns the recorded stop signals into a call on the Qt thread: a socket notifier on the pipe
// calls `onStop` from the event loop, also for a signal that arrived before it existed. Needs
// InstallStopSignals and a QCoreApplication. The handlers stay until the process ends.
class StopSignals {
 public:
  explicit StopSignals(std::function<void()> onStop);
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  void Drain();

  std::function<void()> onStop_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace tilpaxo
