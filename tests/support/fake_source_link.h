#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "net/source_link.h"
#include "toolkit/window_ops.h"

namespace tilpaxo::testing {

// Stands in for the network. Records every call in order, answers with scripted results, and
// pumps the window once inside ConnectSource and titlePumps times inside SendTitle, as the real
// waits do, so that handlers can run in the middle of them (FakeWindow::onPump).
class FakeSourceLink : public SourceLink {
 public:
  explicit FakeSourceLink(WindowOps& ui) : ui_(ui) {}

  void SetEndpoints(const std::string& host, int titlePort, int sourcePort) override {
    calls.push_back("SetEndpoints " + host + " " + std::to_string(titlePort) + " " +
                    std::to_string(sourcePort));
    ++endpointChanges;
  }

  bool SendTitle(const std::string& encodedTitle) override {
    calls.push_back("SendTitle " + encodedTitle);
    for (int pump = 0; pump < titlePumps; ++pump) {
      if (!ui_.ProcessMessages()) return false;
    }
    return true;
  }

  // Fails at once while a connection is open or being made, as the real one does. While its pump
  // runs the login counts as connected (its socket would exist) unless
  // reportsConnectedWhileLoggingIn is false; a pump that asks to stop leaves it connected, one
  // that throws leaves it unconnected.
  bool ConnectSource() override {
    calls.push_back("ConnectSource");
    ++connects;
    if (connected || loggingIn_) return false;
    loggingIn_ = true;
    bool pumped = false;
    try {
      pumped = ui_.ProcessMessages();
    } catch (...) {
      loggingIn_ = false;
      throw;
    }
    loggingIn_ = false;
    connected = !pumped || connectSucceeds;
    return pumped && connectSucceeds;
  }

  bool SourceConnected() const override {
    return connected || (loggingIn_ && reportsConnectedWhileLoggingIn);
  }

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

  bool FrameUnfinished() const override {
    return SourceConnected() && unfinishedAt < unfinished.size();
  }

  bool FinishFrame() override {
    calls.push_back("FinishFrame");
    if (!FrameUnfinished()) return true;
    if (onWrite) onWrite(unfinished);  // may throw
    return Take();
  }

  void DisconnectSource() override {
    calls.push_back("DisconnectSource");
    ++disconnects;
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
  bool reportsConnectedWhileLoggingIn = true;
  int titlePumps = 1;
  bool connected = false;
  int connects = 0;
  int disconnects = 0;
  int endpointChanges = 0;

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
  bool loggingIn_ = false;
};

}  // namespace tilpaxo::testing
