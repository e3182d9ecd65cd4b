#pragma once

#include <string>

#include "common/log.h"
#include "fake_login.h"
#include "fake_window.h"
#include "net/server_link.h"

namespace tilpaxo::testing {

// Stands in for the network. Its login pumps the window once, as the real waits do, and reports
// the connection as open while the login is under way unless told otherwise.
class FakeLink : public ServerLink {
 public:
  FakeLink(FakeWindow& window, Log& log) : ServerLink(UnusedLinkHost(), log), window_(window) {}

  bool ConnectSource() override {
    ++connects;
    loggingIn_ = true;
    window_.ProcessMessages();
    loggingIn_ = false;
    connected = loginSucceeds;
    return loginSucceeds;
  }
  bool SourceConnected() const override {
    return connected || (loggingIn_ && reportsConnectedWhileLoggingIn);
  }
  void DisconnectSource() override {
    ++disconnects;
    connected = false;
  }
  void SetEndpoints(const std::string&, int, int) override { ++endpointChanges; }

  bool connected = false;
  bool loginSucceeds = true;
  bool reportsConnectedWhileLoggingIn = true;
  int connects = 0;
  int disconnects = 0;
  int endpointChanges = 0;

 private:
  FakeWindow& window_;
  bool loggingIn_ = false;
};

}  // namespace tilpaxo::testing
