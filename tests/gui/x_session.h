#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"

namespace tilpaxo::testing {

// A virtual X session of a test's own: Xvfb on the display it picks itself (-displayfd), the
// window manager openbox and the tray host trayer. Each is started and stopped by its process
// id; the destructor stops whatever still runs, also when a test fails.
class XSession {
 public:
  XSession() = default;
  ~XSession();
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  // Starts the X server and the window manager and waits until the manager has taken over.
  bool Start(std::string& why);
  bool StartTray(std::string& why);
  // Ends the tray host (SIGTERM, then waits for it).
  void StopTray();
  bool TrayRunning() const { return tray_ != nullptr; }

  // ":N".
  const std::string& Display() const { return display_; }

  // Runs an X tool (xdotool, xprop, import) on this display; its standard output, or nothing
  // when it failed or took longer than `timeout`.
  std::string Tool(const std::vector<std::string>& args,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // The client windows that the window manager lists (_NET_CLIENT_LIST): what a taskbar shows.
  std::vector<unsigned long> ClientWindows();
  // The atoms of a window's _NET_WM_STATE, as xprop names them.
  std::string WindowState(unsigned long window);

 private:
  std::unique_ptr<ChildProcess> server_;
  std::unique_ptr<ChildProcess> manager_;
  std::unique_ptr<ChildProcess> tray_;
  std::string display_;
};

}  // namespace tilpaxo::testing
