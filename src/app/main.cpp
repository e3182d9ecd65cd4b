#include <QCoreApplication>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/headless_host.h"
#include "app/standard_input_lines.h"
#include "app/stop_signals.h"
#include "settings/settings_location.h"

int main(int argc, char** argv) {
  tilpaxo::KeepStandardDescriptorsOpen();
  // Before any option file is read: a stop signal meanwhile ends the program cleanly, and a log
  // whose reader went away does not kill it.
  try {
    tilpaxo::InstallStopSignals();
  } catch (const std::exception& error) {
    std::cerr << "Tilpaxo: " << error.what() << std::endl;
    return tilpaxo::kExitStartFailed;
  }
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const tilpaxo::CommandLine line = tilpaxo::ParseCommandLine(args);
  switch (line.action) {
    case tilpaxo::CommandLine::Action::Help:
      std::cout << tilpaxo::UsageText("Tilpaxo", tilpaxo::DefaultSettingsFilePath());
      return tilpaxo::kExitOk;
    case tilpaxo::CommandLine::Action::Version:
      std::cout << "Tilpaxo " << TILPAXO_VERSION << "\n";
      return tilpaxo::kExitOk;
    case tilpaxo::CommandLine::Action::UsageError:
      std::cerr << "Tilpaxo: " << line.error << "\nTry 'Tilpaxo --help' for more.\n";
      return tilpaxo::kExitUsage;
    case tilpaxo::CommandLine::Action::Run:
      break;
  }
  QCoreApplication app(argc, argv);
  return tilpaxo::RunHeadless(line);
}
