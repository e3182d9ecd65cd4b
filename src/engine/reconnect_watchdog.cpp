#include "engine/reconnect_watchdog.h"

#include <utility>

namespace tilpaxo {

ReconnectWatchdog::ReconnectWatchdog(WindowOps& ui, SourceLink& link,
                                     std::function<bool()> streaming,
                                     std::function<void()> loggedIn)
    : ui_(ui), link_(link), streaming_(std::move(streaming)), loggedIn_(std::move(loggedIn)) {}

void ReconnectWatchdog::Run() {
  // The login pumps the window, so the queue timer can run again before it returns. The link
  // reports itself connected while its login is under way; the flag makes sure of it anyway.
  if (loginInProgress_ || link_.SourceConnected() || !streaming_()) return;
  loginInProgress_ = true;
  bool loggedIn = false;
  try {
    loggedIn = link_.ConnectSource();
  } catch (...) {
    loginInProgress_ = false;
    throw;
  }
  loginInProgress_ = false;
  if (!loggedIn) return;
  if (!streaming_()) {
    // The run was stopped while the login waited: leave no connection behind the stop.
    link_.DisconnectSource();
    return;
  }
  ui_.SetTimerEnabled(WindowTimer::StreamTimer, true);
  if (loggedIn_) loggedIn_();
}

}  // namespace tilpaxo
