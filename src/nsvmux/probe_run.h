#pragma once

#include <iosfwd>
#include <string>

#include "nsvmux/mux_options.h"
#include "nsvmux/nsv_probe.h"

namespace tilpaxo::nsvmux {

std::string ProbeText(const ProbeReport& report);
std::string ProbeJson(const ProbeReport& report);

// Prints the report of --probe. Exit status: 0 read to its end, 1 not streamable (cannot be
// opened, no sync frame), 3 stops parsing before its end.
int RunProbe(const ProbeOptions& options, std::ostream& out, std::ostream& err);

}  // namespace tilpaxo::nsvmux
