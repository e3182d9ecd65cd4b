#pragma once

#include <functional>
#include <memory>

class QSocketNotifier;

namespace tilpaxo {

// Turns SIGINT and SIGTERM into a call on the Qt thread: the handler only writes one byte to a
// pipe (async-signal-safe); a socket notifier on the other end calls `onStop` from the event loop.
// One instance per process.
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
