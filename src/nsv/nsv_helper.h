#pragma once

#include <cstdint>

#include "nsv/nsv_reader.h"

namespace tilpaxo {

// Microseconds one frame lasts, from the frame-rate code alone. 0 for code 0, which names no rate.
uint32_t FrameDurationUs(const StreamFormat& format);

}  // namespace tilpaxo
