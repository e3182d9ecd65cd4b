#include <QCoreApplication>
#ifdef TILPAXO_WITH_WINDOW
#include <QApplication>

#include "gui/window_main.h"
#endif
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "headless/headless_host.h"
#include "headless/standard_input_lines.h"
#include "host/command_line.h"
#include "host/stop_signals.h"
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
  // Qt's own event loop wakes up for less than GLib's, which counts when one machine runs many
  // stations, and for a window in the tray, which should cost no more than a station without one;
  // the file dialogs are Qt's own, so nothing needs GLib's loop. A QT_NO_GLIB already set, even
  // empty, is the operator's choice and stays.
  ::setenv("QT_NO_GLIB", "1", 0);
  if (!line.headless) {
#ifdef TILPAXO_WITH_WINDOW
    if (!tilpaxo::DisplayAvailable()) {
      // Qt would abort; say what to do instead.
      std::cerr << "Tilpaxo: no display to open the window on (DISPLAY is not set); use "
                   "--headless to stream without it\n";
      return tilpaxo::kExitUsage;
    }
    QApplication app(argc, argv);
    return tilpaxo::RunWindow(line);
#else
    std::cerr << "Tilpaxo: this build has no window; use --headless\n";
    return tilpaxo::kExitUsage;
#endif
  }
  QCoreApplication app(argc, argv);
  return tilpaxo::RunHeadless(line);
}
