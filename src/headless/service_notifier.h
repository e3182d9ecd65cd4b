#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "station/station_status.h"

namespace tilpaxo {

// What the station tells the service manager that started it: that it is ready, how it is doing,
// that it is still alive, that it stops. The host speaks only to this; the one implementation
// that knows the protocol is systemd's (SystemdNotifierFromEnvironment).
class ServiceNotifier {
 public:
  virtual ~ServiceNotifier() = default;
  virtual void Ready(const std::string& status) = 0;
  virtual void Status(const std::string& status) = 0;
  virtual void Alive() = 0;
  virtual void Stopping() = 0;
  // How long the manager waits for a sign of life before it restarts the station; zero when it
  // does not watch.
  virtual std::chrono::microseconds WatchdogTimeout() const = 0;
};

// The status bar's words on one line, as a service manager shows them: the state, the file (its
// name without the directory, and where it stands), frames and stream time, bit rate, how late
// the stream is, reconnects.
std::string ServiceStatusText(const StatusReadout::Texts& texts, const std::string& file);

// systemd's notify protocol when the service manager asked for it (NOTIFY_SOCKET is set); null
// otherwise, and then nothing is sent.
std::unique_ptr<ServiceNotifier> SystemdNotifierFromEnvironment();

// The policy on top of a notifier, so that the host only says what happened: ready once, a sign
// of life at most every half of the manager's timeout (so one late sign still comes in time), the
// stop once. Without a notifier every call does nothing.
class ServiceReport {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  explicit ServiceReport(std::unique_ptr<ServiceNotifier> notifier,
                         Clock clock = std::chrono::steady_clock::now);

  bool Active() const { return notifier_ != nullptr; }
  void Ready(const std::string& status);
  void Status(const std::string& status);
  // Called from the ticks that must keep coming: passes a sign of life on when half the timeout
  // has gone by since the last one.
  void Alive();
  void Stopping();

 private:
  std::unique_ptr<ServiceNotifier> notifier_;
  Clock clock_;
  std::chrono::steady_clock::duration aliveEvery_{};
  std::chrono::steady_clock::time_point lastAlive_;
  bool ready_ = false;
  bool stopping_ = false;
};

}  // namespace tilpaxo
