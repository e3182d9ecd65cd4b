#pragma once

#include <cstdint>

namespace tilpaxo {

// The millisecond tick count: unsigned 32 bits, wrapping after 2^32 ms. Read afresh at every use.
class TickClock {
 public:
  virtual ~TickClock() = default;
  virtual uint32_t TickCount() = 0;
};

// CLOCK_MONOTONIC in milliseconds, truncated to 32 bits.
class MonotonicTickClock final : public TickClock {
 public:
  uint32_t TickCount() override;
};

}  // namespace tilpaxo
