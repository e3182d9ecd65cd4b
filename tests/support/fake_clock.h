#pragma once

#include <cstdint>

#include "common/tick_clock.h"

namespace tilpaxo::testing {

// A tick count that moves only when the test says so; wraps like the real one.
class FakeClock : public TickClock {
 public:
  explicit FakeClock(uint32_t start = 0) : now(start) {}
  uint32_t TickCount() override { return now; }
  void Advance(uint32_t ms) { now += ms; }

  uint32_t now;
};

}  // namespace tilpaxo::testing
