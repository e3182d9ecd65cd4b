#pragma once

#include <string>

#include "app/command_line.h"
#include "app/headless_window.h"

namespace tilpaxo {

struct SetupResult {
  bool ok = false;
  std::string error;  // a usage problem; never contains the password
};

// Puts the command line into the window's controls: server, port, password, header lines, the
// Loop and title check boxes, and the files as the queue. `environmentPassword` is the value of
// TILPAXO_PASSWORD, or null when it is not set.
SetupResult SetUpHeadlessWindow(HeadlessWindow& window, const CommandLine& line,
                                const char* environmentPassword);

}  // namespace tilpaxo
