#pragma once

#include <string>

#include "common/log.h"
#include "toolkit/window_ops.h"

namespace tilpaxo::testing {

// A log whose lines all carry the time "12:00:00" and go to the window's log, as the station's do.
inline Log FixedTimeLog(WindowOps& ui) {
  return Log([&ui](const std::string& line) { ui.AppendLogLine(line); },
             [] { return std::string("12:00:00"); });
}

}  // namespace tilpaxo::testing
