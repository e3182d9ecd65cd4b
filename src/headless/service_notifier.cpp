/*
 * Reports the state of the stream to systemd. ServiceReport decides what may be sent and when, and
 * passes it to a ServiceNotifier, here one that uses sd_notify. Without a notifier each report
 * does nothing, so callers need not ask whether a service manager is there.
 */
#include "headless/service_notifier.h"

#include <systemd/sd-daemon.h>

#include <cstdint>
#include <cstdlib>
#include <utility>

#include "common/escape_controls.h"

namespace tilpaxo {

namespace {

class SystemdNotifier : public ServiceNotifier {
 public:
  // When no watchdog is asked of this process, watchdog_ stays zero, which turns Alive off in
  // ServiceReport.
  SystemdNotifier() {
    uint64_t usec = 0;
    // Also checks WATCHDOG_PID: a timeout meant for another process is not ours.
    if (sd_watchdog_enabled(0, &usec) > 0) watchdog_ = std::chrono::microseconds(usec);
  }

  void Ready(const std::string& status) override { Send("READY=1\nSTATUS=" + status); }
  void Status(const std::string& status) override { Send("STATUS=" + status); }
  void Alive() override { Send("WATCHDOG=1"); }
  void Stopping() override { Send("STOPPING=1"); }
  std::chrono::microseconds WatchdogTimeout() const override { return watchdog_; }

 private:
  // A manager that does not listen any more changes nothing for the stream.
  static void Send(const std::string& state) { sd_notify(0, state.c_str()); }

  std::chrono::microseconds watchdog_{0};
};

}  // namespace

std::string ServiceStatusText(const StatusReadout::Texts& texts, const std::string& file) {
  std::string text = texts.state;
  if (!file.empty()) {
    const size_t slash = file.find_last_of('/');
    // Only the name after the last slash is shown: "/music/a.ogg" at position "1:05" adds ": a.ogg
    // (1:05)" to the state.
    text += ": " + (slash == std::string::npos ? file : file.substr(slash + 1));
    if (!texts.position.empty()) text += " (" + texts.position + ")";
  }
  // A line break would end the field and begin another of the protocol's.
  return EscapeControls(text + "; " + texts.progress + "; " + texts.bitRate + "; " + texts.behind +
                        "; " + texts.reconnects);
}

std::unique_ptr<ServiceNotifier> SystemdNotifierFromEnvironment() {
  const char* socket = std::getenv("NOTIFY_SOCKET");
  if (socket == nullptr || *socket == '\0') return nullptr;
  return std::make_unique<SystemdNotifier>();
}

ServiceReport::ServiceReport(std::unique_ptr<ServiceNotifier> notifier, Clock clock)
    : notifier_(std::move(notifier)), clock_(std::move(clock)) {
  if (!notifier_) return;
  // Half the timeout leaves room for a late call: with 30 s, a sign of life is due every 15 s.
  aliveEvery_ = notifier_->WatchdogTimeout() / 2;
  lastAlive_ = clock_();
}

void ServiceReport::Ready(const std::string& status) {
  // Sent at most once, and not after Stopping, so a late start cannot announce itself while the
  // service ends.
  if (!notifier_ || ready_ || stopping_) return;
  ready_ = true;
  notifier_->Ready(status);
}

void ServiceReport::Status(const std::string& status) {
  if (!notifier_ || stopping_) return;
  notifier_->Status(status);
}

void ServiceReport::Alive() {
  if (!notifier_ || aliveEvery_ <= std::chrono::steady_clock::duration::zero()) return;
  const auto now = clock_();
  // Nothing here runs by itself: calls may come as often as they like, but must come well within
  // the timeout.
  if (now - lastAlive_ < aliveEvery_) return;
  lastAlive_ = now;
  notifier_->Alive();
}

void ServiceReport::Stopping() {
  if (!notifier_ || stopping_) return;
  // From here on Ready and Status are silent, while Alive goes on for as long as it is called.
  stopping_ = true;
  notifier_->Stopping();
}

}  // namespace tilpaxo
