#pragma once

#include "host/command_line.h"

namespace tilpaxo {

// Streams the command line's files without a window until the queue ends, a stop signal arrives,
// or the start fails. Needs a QCoreApplication. Returns the exit code.
int RunHeadless(const CommandLine& line);

}  // namespace tilpaxo
