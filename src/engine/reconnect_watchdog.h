#pragma once

#include <functional>

#include "net/source_link.h"
#include "toolkit/window_ops.h"

namespace tilpaxo {

// The memo timer's second job, after auto-add: when the source connection was lost during a run, it
// logs in again (to where the last start pointed the link) and lets the stream timer resume. A
// failed login leaves everything as it was; the next run of the memo timer tries again.
class ReconnectWatchdog {
 public:
  // `streaming` tells whether a stream run is going on (the engine's Streaming).
  // `loggedIn` hears of every login that resumed the stream.
  ReconnectWatchdog(WindowOps& ui, SourceLink& link, std::function<bool()> streaming,
                    std::function<void()> loggedIn = {});

  void Run();

  bool LoginInProgress() const { return loginInProgress_; }

 private:
  WindowOps& ui_;
  SourceLink& link_;
  std::function<bool()> streaming_;
  std::function<void()> loggedIn_;
  bool loginInProgress_ = false;
};

}  // namespace tilpaxo
