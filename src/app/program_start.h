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

// Ends the process with `code` once the program's own objects are gone, without the libraries'
// teardown: nothing of it matters to a station that has said its last line, and it pages in
// every library's exit code (about 400 KB more at the very end). Sanitizer builds end normally,
// since their leak check runs at exit.
[[noreturn]] void EndProgram(int code);

}  // namespace tilpaxo
