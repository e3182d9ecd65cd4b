#pragma once

#include <algorithm>
#include <cstdint>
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

  // Takes at most `takes` bytes of a frame per call, as a socket with little room does; the rest
  // waits for FinishFrame. `wire` holds every byte taken, in order.
  bool WriteFrame(const std::vector<uint8_t>& frame) override {
    calls.push_back("WriteFrame");
    if (FrameUnfinished()) ++writesOverUnfinished;
    if (onWrite) onWrite(frame);  // may throw
    unfinished = frame;
    unfinishedAt = 0;
    return Take();
  }

  bool FrameUnfinished() const override { return connected && unfinishedAt < unfinished.size(); }

  bool FinishFrame() override {
    calls.push_back("FinishFrame");
    if (!FrameUnfinished()) return true;
    if (onWrite) onWrite(unfinished);  // may throw
    return Take();
  }

  void DisconnectSource() override {
    calls.push_back("DisconnectSource");
    connected = false;
    unfinished.clear();
    unfinishedAt = 0;
  }

  std::vector<std::string> calls;
  std::vector<std::vector<uint8_t>> frames;  // written completely
  std::vector<uint8_t> wire;
  size_t takes = SIZE_MAX;
  int writesOverUnfinished = 0;
  std::vector<uint8_t> unfinished;
  size_t unfinishedAt = 0;
  std::function<void(const std::vector<uint8_t>&)> onWrite;
  bool connectSucceeds = true;
  int titlePumps = 1;
  bool connected = false;

 private:
  bool Take() {
    const size_t size = std::min(takes, unfinished.size() - unfinishedAt);
    wire.insert(wire.end(), unfinished.begin() + static_cast<std::ptrdiff_t>(unfinishedAt),
                unfinished.begin() + static_cast<std::ptrdiff_t>(unfinishedAt + size));
    unfinishedAt += size;
    if (unfinishedAt < unfinished.size()) return false;
    frames.push_back(unfinished);
    return true;
  }

  WindowOps& ui_;
};

}  // namespace tilpaxo::testing
