#include "app/program_start.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common/text_out.h"
#include "headless/standard_input_lines.h"
#include "host/stop_signals.h"
#include "settings/settings_location.h"

namespace {

// The dynamic loader runs this before any library's initialiser and long before main: from here
// on a stop signal waits until its handler is in place instead of killing the process, so a
// SIGTERM in the first milliseconds is still a clean stop. InstallStopSignals unblocks them.
void BlockStopSignalsAtLoad(int, char**, char**) {
  tilpaxo::BlockStopSignals();
}

[[maybe_unused]] __attribute__((section(".preinit_array"),
                                used)) void (*const blockStopSignalsAtLoad)(int, char**, char**) =
    BlockStopSignalsAtLoad;

}  // namespace

namespace tilpaxo {

ProgramStart StartProgram(int argc, char** argv, const std::string& programName,
                          FrontEnd frontEnd) {
  ProgramStart start;
  KeepStandardDescriptorsOpen();
  // Before any option file is read: a stop signal meanwhile ends the program cleanly, and a log
  // whose reader went away does not kill it.
  if (const Result<> installed = InstallStopSignals(); !installed) {
    StandardError() << programName << ": " << installed.error() << '\n';
    start.exitCode = kExitStartFailed;
    return start;
  }
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const Result<CommandLine> line = ParseCommandLine(args, frontEnd);
  if (!line) {
    StandardError() << programName << ": " << line.error() << "\nTry '" << programName
                    << " --help' for more.\n";
    start.exitCode = kExitUsage;
    return start;
  }
  start.line = *line;
  switch (start.line.action) {
    case CommandLine::Action::Help:
      StandardOutput() << UsageText(programName, DefaultSettingsFilePath(), frontEnd);
      start.exitCode = kExitOk;
      break;
    case CommandLine::Action::Version:
      StandardOutput() << programName << " " << TILPAXO_VERSION << "\n";
      start.exitCode = kExitOk;
      break;
    case CommandLine::Action::Run:
      // Qt's own event loop wakes up for less than GLib's, which counts when one machine runs
      // many stations, and for a window in the tray, which should cost no more than a station
      // without one; the file dialogs are Qt's own, so nothing needs GLib's loop. A QT_NO_GLIB
      // already set, even empty, is the operator's choice and stays.
      ::setenv("QT_NO_GLIB", "1", 0);
      break;
  }
  return start;
}

void EndProgram(int code) {
  StandardOutput().Flush();
  StandardError().Flush();
  std::fflush(nullptr);
#if defined(__SANITIZE_ADDRESS__)
  std::exit(code);
#else
  std::_Exit(code);
#endif
}

}  // namespace tilpaxo
