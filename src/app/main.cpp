// Tilpaxo: the window, or with --headless the station without one.
#include <QCoreApplication>
#ifdef TILPAXO_WITH_WINDOW
#include <QApplication>

#include "gui/window_main.h"
#endif
#include <iostream>

#include "app/program_start.h"
#include "headless/headless_host.h"

namespace {
constexpr const char* kProgramName = "Tilpaxo";
}  // namespace

// The front end is chosen before any Qt application object exists, because a process may hold only
// one and the window needs a QApplication.
int main(int argc, char** argv) {
  const tilpaxo::ProgramStart start =
      tilpaxo::StartProgram(argc, argv, kProgramName, tilpaxo::FrontEnd::WindowOrHeadless);
  // Help, version and start errors have already printed their text; only the exit code is left to
  // return.
  if (start.exitCode) return *start.exitCode;
  if (!start.line.headless) {
#ifdef TILPAXO_WITH_WINDOW
    if (!tilpaxo::DisplayAvailable()) {
      // Qt would abort; say what to do instead.
      std::cerr << "Tilpaxo: no display to open the window on (DISPLAY is not set); use "
                   "--headless to stream without it\n";
      return tilpaxo::kExitUsage;
    }
    QApplication app(argc, argv);
    return tilpaxo::RunWindow(start.line);
#else
    std::cerr << "Tilpaxo: this build has no window; use --headless\n";
    return tilpaxo::kExitUsage;
#endif
  }
  // Reached only with --headless. A QCoreApplication needs no display, so the DISPLAY test is not
  // made here.
  QCoreApplication app(argc, argv);
  return tilpaxo::RunHeadless(start.line, kProgramName);
}
