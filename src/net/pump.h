#pragma once

#include <functional>

namespace tilpaxo {

// Dispatches the host's pending events while a socket waits (the window's messages, a stop
// signal), so other handlers run in between. Returns false once the program is closing, so the
// wait gives up instead of keeping the process alive.
using Pump = std::function<bool()>;

// A host without events to dispatch passes no pump: its waits just go on.
inline bool RunPump(const Pump& pump) {
  return pump ? pump() : true;
}

}  // namespace tilpaxo
