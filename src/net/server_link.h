#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/log.h"
#include "net/login_source.h"
#include "net/pump.h"
#include "net/send_call.h"
#include "net/server_text.h"
#include "net/source_link.h"

namespace tilpaxo {

// Waits that pump the window between steps. Tests shorten them.
struct LinkTimings {
  int connectStepMs = 125;
  int connectLimitMs = 120000;  // the source login's connect
  int replyWaitMs = 250;
  int replyLimitMs = 10000;      // the whole login reply
  int titleReplyLimitMs = 5000;  // the status line of a title request's answer
  // A title is worth less than the stream: its connect gives up sooner, so that a title server
  // that never answers delays a start's login by this much at most.
  int titleConnectLimitMs = 10000;
  // A title waits (for its connect and its answer) while stream ticks, every 20 ms, run in its
  // pumps: pumping every 125 ms would let only eight of them through a second and starve the
  // stream's schedule.
  int titleStepMs = 5;
  // A write that hands over nothing for this long fails like a reset; for frames, the time counts
  // across the ticks that try to finish one.
  int writeStallLimitMs = 10000;
  // After icecast2's "100 Continue", how long a final answer may still come before the login
  // counts as accepted (the server then awaits the stream).
  int continueWaitMs = 1000;
};

// Stand-ins for the system's send on each connection; empty means the real one. Tests use them to
// see every hand-over and to make one fail.
struct LinkHooks {
  SendCall titleSend;
  SendCall sourceSend;
};

// What the link needs from whoever hosts it: the login's texts, the pump that its waits run, and
// where the reason for a failed login or title goes beside its log line (nowhere when empty).
struct LinkHost {
  const LoginSource& login;
  Pump pump;
  std::function<void(const std::string&)> showReason;
};

class TcpClient;  // the socket layer, net/tcp_client.h

// Everything said to the server: the SHOUTcast source login and frames on port+1, titles on port;
// or, for a server text with a mount, icecast2's own login (HTTP PUT on the mount) and titles
// (/admin/metadata), both on the one port. Everything after the login is the same for both.
// Password and header lines come from the login source at the moment of use.
class ServerLink final : public SourceLink {
 public:
  ServerLink(LinkHost host, Log& log, LinkTimings timings = {}, LinkHooks hooks = {});
  ~ServerLink() override;
  ServerLink(const ServerLink&) = delete;
  ServerLink& operator=(const ServerLink&) = delete;

  void SetEndpoints(const std::string& host, int titlePort, int sourcePort) override;
  bool ConnectSource() override;
  bool SendTitle(const std::string& encodedTitle) override;
  bool SourceConnected() const override;
  bool WriteFrame(const std::vector<uint8_t>& frame) override;
  bool FrameUnfinished() const override;
  bool FinishFrame() override;
  void DisconnectSource() override;

 private:
  // The reply to the login block; throws when it does not come in time or is a refusal.
  void AwaitLoginReply();
  // icecast2's answer to the PUT; throws, with the reason, when it is not an acceptance in time.
  void AwaitMountAnswer();
  // Reads the status line that answers a title request. Throws on an error status; an answer
  // that does not come in time, or a close without one, is no error (none is needed).
  void CheckTitleAnswer();
  // Logs the failure's line, and hands its reason to the host beside it.
  void Fail(const std::string& logLine, const std::string& reason);

  LinkHost host_;
  Log& log_;
  LinkTimings timings_;
  // What SetEndpoints was given last, read; nullopt with the reason when it cannot work.
  Result<ServerTarget> target_ = ServerTarget{};
  std::unique_ptr<TcpClient> title_;
  std::unique_ptr<TcpClient> source_;
  // The rest of a frame that the connection did not take whole, for the session it began on.
  std::vector<uint8_t> unfinished_;
  size_t unfinishedAt_ = 0;
  uint64_t unfinishedSession_ = 0;
};

}  // namespace tilpaxo
