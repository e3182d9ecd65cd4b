// tilpaxod: the station without a window, for servers and systemd; it links no GUI library.
#include <QCoreApplication>

#include "app/program_start.h"
#include "headless/headless_host.h"

int main(int argc, char** argv) {
  const tilpaxo::ProgramStart start =
      tilpaxo::StartProgram(argc, argv, "tilpaxod", tilpaxo::FrontEnd::HeadlessOnly);
  if (start.exitCode) return *start.exitCode;
  QCoreApplication app(argc, argv);
  return tilpaxo::RunHeadless(start.line);
}
