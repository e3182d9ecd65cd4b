#pragma once

#include "host/command_line.h"

namespace tilpaxo {

// Opens the main window with the command line's files queued (playlists imported) and runs it
// until it is closed or a stop signal arrives. Needs a QApplication. Returns the exit code.
int RunWindow(const CommandLine& line);

// Whether a window can be shown: an X or Wayland display, or a Qt platform chosen explicitly.
bool DisplayAvailable();

}  // namespace tilpaxo
