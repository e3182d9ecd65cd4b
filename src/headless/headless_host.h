#pragma once

#include <string>

#include "host/command_line.h"

namespace tilpaxo {

// Streams the command line's files without a window until the queue ends, a stop signal arrives,
// or the start fails. Needs a QCoreApplication. Returns the exit code. `programName` (the entry
// point's: Tilpaxo or tilpaxod) leads its messages on standard error.
int RunHeadless(const CommandLine& line, const std::string& programName);

}  // namespace tilpaxo
