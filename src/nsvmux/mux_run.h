#pragma once

#include <iosfwd>

#include "nsvmux/mux_options.h"

namespace tilpaxo::nsvmux {

// Encodes INPUT with ffmpeg and writes OUTPUT as NSV. Returns the exit status; messages go to
// `err`, the one-line summary to `out`.
int RunMux(const MuxOptions& options, std::ostream& out, std::ostream& err);

}  // namespace tilpaxo::nsvmux
