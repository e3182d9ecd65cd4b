#pragma once

#include <optional>
#include <string>

#include "host/command_line.h"

namespace tilpaxo {

// What both entry points do before their front end runs: the stop signals first, then the command
// line, with --help, --version and usage errors answered here.
struct ProgramStart {
  CommandLine line;
  std::optional<int> exitCode;  // set when the program ends here
};

ProgramStart StartProgram(int argc, char** argv, const std::string& programName, FrontEnd frontEnd);

}  // namespace tilpaxo
