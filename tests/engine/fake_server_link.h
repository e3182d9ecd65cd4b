#pragma once

#include <functional>
#include <string>
#include <vector>

#include "fake_login.h"
#include "net/server_link.h"

namespace tilpaxo::testing {

// Stands in for the network. Records every call in order, answers with scripted results, and
// pumps the window once inside SendTitle and ConnectSource as the real waits do, so handlers can
// run in the middle of them (FakeWindow::onPump).
class FakeServerLink : public ServerLink {
 public:
  FakeServerLink(WindowOps& ui, Log& log) : ServerLink(UnusedLinkHost(), log), ui_(ui) {}

  void SetEndpoints(const std::string& host, int titlePort, int sourcePort) override {
    calls.push_back("SetEndpoints " + host + " " + std::to_string(titlePort) + " " +
                    std::to_string(sourcePort));
  }

  // Pumps titlePumps times, as a slow title server keeps the real one waiting.
  bool SendTitle(const std::string& encodedTitle) override {
    calls.push_back("SendTitle " + encodedTitle);
    for (int pump = 0; pump < titlePumps; ++pump) {
      if (!ui_.ProcessMessages()) return false;
    }
    return true;
  }

  // Fails at once while the connection is open, as the real one does; counts as connected from
  // the moment its socket would exist, through the wait.
  bool ConnectSource() override {
    calls.push_back("ConnectSource");
    if (connected) return false;
    connected = true;
    if (!ui_.ProcessMessages()) return false;
    connected = connectSucceeds;
    return connectSucceeds;
  }

  bool SourceConnected() const override { return connected; }

  void WriteFrame(const std::vector<uint8_t>& frame) override {
    calls.push_back("WriteFrame");
    if (onWrite) onWrite(frame);  // may throw
    frames.push_back(frame);
  }

  void DisconnectSource() override {
    calls.push_back("DisconnectSource");
    connected = false;
  }

  std::vector<std::string> calls;
  std::vector<std::vector<uint8_t>> frames;  // written completely
  std::function<void(const std::vector<uint8_t>&)> onWrite;
  bool connectSucceeds = true;
  int titlePumps = 1;
  bool connected = false;

 private:
  WindowOps& ui_;
};

}  // namespace tilpaxo::testing
