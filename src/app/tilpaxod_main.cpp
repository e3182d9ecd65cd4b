// tilpaxod: the station without a window, for servers and systemd; it links no GUI library.
#include <QCoreApplication>

#include "app/program_start.h"
#include "headless/headless_host.h"

namespace {
constexpr const char* kProgramName = "tilpaxod";
}  // namespace

int main(int argc, char** argv) {
  const tilpaxo::ProgramStart start =
      tilpaxo::StartProgram(argc, argv, kProgramName, tilpaxo::FrontEnd::HeadlessOnly);
  if (start.exitCode) return *start.exitCode;
  int code = 0;
  {
    QCoreApplication app(argc, argv);
    code = tilpaxo::RunHeadless(start.line, kProgramName);
  }
  tilpaxo::EndProgram(code);
}
