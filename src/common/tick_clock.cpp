/*
 * Supplies ticks that setting the wall clock does not disturb.
 */
#include "common/tick_clock.h"

#include <ctime>

namespace tilpaxo {

uint32_t MonotonicTickClock::TickCount() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const uint64_t ms =
      static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
  // Drops the high bits, so 4294967297 ms reads as 1.
  return static_cast<uint32_t>(ms);
}

}  // namespace tilpaxo
