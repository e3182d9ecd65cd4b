#include "station/memo_tick.h"

#include <utility>

namespace tilpaxo {

MemoTick::MemoTick(WindowOps& ui, SourceLink& link, std::function<bool()> streaming,
                   QueueTimer::Seed seed, std::function<void()> loggedIn)
    : ui_(ui),
      streaming_(streaming),
      autoAdd_(ui, seed),
      watchdog_(ui, link, std::move(streaming), std::move(loggedIn)) {}

void MemoTick::Run() {
  const bool wasLost = streaming_() && !ui_.IsTimerEnabled(WindowTimer::StreamTimer);
  autoAdd_.AutoAdd();
  watchdog_.Run();
  // The watchdog logged in again: the stream timer runs once more.
  if (wasLost && streaming_() && ui_.IsTimerEnabled(WindowTimer::StreamTimer)) ++reconnects_;
}

}  // namespace tilpaxo
