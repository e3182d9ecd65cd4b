#pragma once

#include <string>
#include <vector>

#include "net/login_source.h"
#include "net/server_link.h"
#include "toolkit/window_ops.h"

namespace tilpaxo {

// The window as the server link's host: the Password field and the header memo give the login's
// texts, the window's message processing is the pump, and a failure's reason goes where the window
// shows reasons (the status bar, or standard error without a window).
class WindowLinkHost final : public LoginSource {
 public:
  explicit WindowLinkHost(WindowOps& ui) : ui_(ui) {}

  std::string Password() const override;
  std::vector<std::string> HeaderLines() const override;

  // Refers to this object, which must outlive the link.
  LinkHost Host();

 private:
  WindowOps& ui_;
};

}  // namespace tilpaxo
