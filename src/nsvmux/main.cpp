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
  switch (command.kind) {
    case ParsedCommand::Kind::kHelp:
      std::cout << HelpText();
      return 0;
    case ParsedCommand::Kind::kError:
      std::cerr << "nsvmux: " << command.error << "\n";
      return 2;
    case ParsedCommand::Kind::kProbe:
      return RunProbe(command.probe, std::cout, std::cerr);
    case ParsedCommand::Kind::kMux:
      return RunMux(command.mux, std::cout, std::cerr);
  }
  return 2;
}
