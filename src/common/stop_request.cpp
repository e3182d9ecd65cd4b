#include "common/stop_request.h"

#include <atomic>

namespace tilpaxo {

namespace {

// Only a lock-free atomic may be touched from a signal handler.
std::atomic<bool> stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace

void MarkStopRequested() noexcept {
  stopRequested.store(true);
}

bool StopRequested() noexcept {
  return stopRequested.load();
}

void ClearStopRequested() noexcept {
  stopRequested.store(false);
}

}  // namespace tilpaxo
