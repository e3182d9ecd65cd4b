#include "x_session.h"

#include <signal.h>

#include <cstdlib>
#include <sstream>
#include <thread>

namespace tilpaxo::testing {

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

template <typename Condition>
bool WaitUntil(Condition condition, milliseconds timeout) {
  const Clock::time_point end = Clock::now() + timeout;
  while (!condition()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(milliseconds(50));
  }
  return true;
}

void Stop(std::unique_ptr<ChildProcess>& process) {
  if (!process) return;
  process->Signal(SIGTERM);
  if (!process->Wait(std::chrono::seconds(5))) process->Signal(SIGKILL);
  process->Wait(std::chrono::seconds(5));
  process.reset();
}

}  // namespace

XSession::~XSession() {
  Stop(tray_);
  Stop(manager_);
  Stop(server_);
}

bool XSession::Start(std::string& why) {
  // Xvfb writes the number of the display it found free to the descriptor given: its output.
  server_ = std::make_unique<ChildProcess>(
      "/usr/bin/Xvfb",
      ChildProcess::Options{
          {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"}, {}});
  std::string number;
  const bool told = WaitUntil(
      [&] {
        const std::string out = server_->Stdout();
        if (out.find('\n') == std::string::npos) return false;
        number = out.substr(0, out.find('\n'));
        return true;
      },
      std::chrono::seconds(15));
  if (!told || number.empty()) {
    why = "Xvfb gave no display: " + server_->Stderr();
    return false;
  }
  display_ = ":" + number;

  manager_ = std::make_unique<ChildProcess>(
      "/usr/bin/openbox", ChildProcess::Options{{"--sm-disable"}, {{"DISPLAY", display_}}});
  // The manager has taken over once the root window names it.
  if (!WaitUntil(
          [&] {
            return Tool({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") !=
                   std::string::npos;
          },
          std::chrono::seconds(15))) {
    why = "openbox did not start: " + manager_->Stderr();
    return false;
  }
  return true;
}

bool XSession::StartTray(std::string& why) {
  tray_ = std::make_unique<ChildProcess>(
      "/usr/bin/trayer",
      ChildProcess::Options{{"--edge", "bottom", "--align", "right", "--widthtype", "request",
                             "--height", "32", "--SetDockType", "true", "--transparent", "false"},
                            {{"DISPLAY", display_}}});
  // Its panel window appears among the manager's clients... or at least on the screen.
  if (!WaitUntil(
          [&] {
            return Tool({"xdotool", "search", "--class", "trayer"}).size() > 1;
          },
          std::chrono::seconds(15))) {
    why = "trayer did not start: " + tray_->Stderr();
    return false;
  }
  return true;
}

void XSession::StopTray() {
  Stop(tray_);
}

std::string XSession::Tool(const std::vector<std::string>& args, milliseconds timeout) {
  std::vector<std::string> rest(args.begin() + 1, args.end());
  ChildProcess tool("/usr/bin/" + args.front(),
                    ChildProcess::Options{rest, {{"DISPLAY", display_}}});
  const std::optional<int> code = tool.Wait(timeout);
  if (!code || *code != 0) return {};
  return tool.Stdout();
}

std::vector<unsigned long> XSession::ClientWindows() {
  // "_NET_CLIENT_LIST(WINDOW): window id # 0x400007, 0xa00003"
  const std::string out = Tool({"xprop", "-root", "_NET_CLIENT_LIST"});
  std::vector<unsigned long> windows;
  const size_t hash = out.find('#');
  if (hash == std::string::npos) return windows;
  std::istringstream list(out.substr(hash + 1));
  std::string id;
  // Right after the window manager starts the list may still be empty ("window id # "), so
  // whatever is not a number is skipped rather than thrown on.
  while (std::getline(list, id, ',')) {
    char* end = nullptr;
    const unsigned long window = std::strtoul(id.c_str(), &end, 16);
    if (end != id.c_str()) windows.push_back(window);
  }
  return windows;
}

std::string XSession::WindowState(unsigned long window) {
  return Tool({"xprop", "-id", std::to_string(window), "_NET_WM_STATE"});
}

}  // namespace tilpaxo::testing
