/*
 * Parses the arguments without the program name and hands the result to the matching action, whose
 * return value becomes the exit status; errors go to standard error, help to standard output.
 */
#include <iostream>
#include <string>
#include <vector>

#include "nsvmux/mux_options.h"
#include "nsvmux/mux_run.h"
#include "nsvmux/probe_run.h"

int main(int argc, char** argv) {
  using namespace tilpaxo::nsvmux;
  const std::vector<std::string> args(argv + 1, argv + argc);
  const ParsedCommand command = ParseCommandLine(args);
  switch (command.action) {
    case ParsedCommand::Action::Help:
      std::cout << HelpText();
      return kExitOk;
    case ParsedCommand::Action::UsageError:
      std::cerr << "nsvmux: " << command.error << "\n";
      return kExitUsage;
    case ParsedCommand::Action::Probe:
      return RunProbe(command.probe, std::cout, std::cerr);
    case ParsedCommand::Action::Mux:
      return RunMux(command.mux, std::cout, std::cerr);
  }
  // Reached only if the action holds none of the values handled above.
  return kExitUsage;
}
