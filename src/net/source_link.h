#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace tilpaxo {

// Raised by WriteFrame and FinishFrame; the caller answers it with DisconnectSource.
class SourceWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What the engine, its title sender and the watchdog say to the server: the source login, frames
// and titles. ServerLink speaks it over the network; tests stand in for it with no socket at all.
class SourceLink {
 public:
  virtual ~SourceLink() = default;

  // Set by the stream start; the watchdog reuses what was set last. `host` is the Server text:
  // with a mount (net/server_text.h) both connections go to the server's one port, which is
  // titlePort unless the text names its own, and sourcePort is not used. A text that cannot work
  // makes every login and title fail with its reason until the next call.
  virtual void SetEndpoints(const std::string& host, int titlePort, int sourcePort) = 0;

  virtual bool ConnectSource() = 0;
  virtual bool SendTitle(const std::string& encodedTitle) = 0;
  virtual bool SourceConnected() const = 0;
  // Hands over as much of the frame as the connection takes now, never waiting, so a server that
  // reads slowly or not at all cannot hold the window thread. True when the whole frame went out;
  // otherwise the rest waits for FinishFrame, and no other frame may go before it. Throws
  // SourceWriteError on failure, also once the connection has taken nothing for the write limit.
  virtual bool WriteFrame(const std::vector<uint8_t>& frame) = 0;
  // Part of a frame waits to go out on the open connection.
  virtual bool FrameUnfinished() const = 0;
  // Hands over what the connection takes of the waiting rest now; true once nothing waits. Throws
  // as WriteFrame does.
  virtual bool FinishFrame() = 0;
  virtual void DisconnectSource() = 0;
};

}  // namespace tilpaxo
