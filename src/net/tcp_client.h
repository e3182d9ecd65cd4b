#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/defaults.h"
#include "net/pump.h"
#include "net/send_call.h"

namespace tilpaxo {

// One IPv4 TCP client connection, used from the window thread only.
//
// Connect and ReadLine run the host's pump while they wait, so any handler may run in between and
// call back into this object (close it, connect it again). Both notice that afterwards through the
// session number and give up without touching what is no longer theirs. The connect worker never
// outlives the socket it works on: whoever closes the socket stops and joins the worker first.
class ConnectWorker;

class TcpClient {
 public:
  static constexpr size_t kMaxPiece = 32768;       // bytes handed to the system per call
  static constexpr size_t kMaxLineLength = 16384;  // bytes before the LF of a received line
  using Deadline = std::chrono::steady_clock::time_point;

  explicit TcpClient(SendCall send = {});
  ~TcpClient();
  TcpClient(const TcpClient&) = delete;
  TcpClient& operator=(const TcpClient&) = delete;

  void SetEndpoint(std::string host, int port);
  // Asks the system to hold at most about this many unsent bytes on the sockets of later connects,
  // in place of its own tuning, which lets the buffer grow to megabytes; 0 leaves that tuning.
  void SetSendBufferLimit(int bytes) { sendBufferLimit_ = bytes; }

  // True from the moment Connect creates the socket until this side closes it.
  bool IsOpen() const { return fd_ >= 0; }
  // Changes whenever a socket is created or closed.
  uint64_t Session() const { return session_; }

  // Resolves the host (blocking, no pumping), creates the socket and connects it on a worker
  // thread, running the pump after each wait of stepMs until the worker is done. Gives up after
  // limitMs, when the pump says the program is closing, or when a pumped handler closed this
  // connection. Throws SocketError; a failed attempt leaves the client closed, except when it
  // failed because the connection was already open, which leaves that connection alone.
  void Connect(const Pump& pump, int stepMs, int limitMs);

  // Hands over every byte, in pieces of at most kMaxPiece, blocking without pumping. Throws
  // SocketError; when the connection was reset, aborted or shut down it is closed first. While
  // a connect is pending it throws and leaves the connect alone.
  // A write that cannot hand over a single byte for stallLimitMs fails like a reset (the connection
  // is reset and what the peer has not taken is dropped), so a peer that stopped reading without
  // closing cannot hold the window thread. So does a write while the peer has acknowledged none of
  // the bytes waiting for it for stallLimitMs: however large the buffers between, a peer that
  // stopped reading is found about stallLimitMs after its buffer filled. It also gives up, with a
  // reset, once a stop signal has arrived (StopRequested).
  void Write(std::string_view bytes, int stallLimitMs);

  // Hands over what the socket takes now, in pieces of at most kMaxPiece, and returns how many
  // bytes that was (perhaps none); it never waits. Failures as Write's, the stalls counted across
  // calls: once calls have taken nothing for stallLimitMs in a row, or the peer has acknowledged
  // nothing for that long, the connection is reset and the call throws; a stop signal does so at
  // the first call that takes nothing.
  size_t SendNow(std::string_view bytes, int stallLimitMs);

  // The received bytes up to the next LF, without the LF. Waits on the socket waitMs at a time and
  // runs the pump after each wait that found nothing, and at least every waitMs while bytes
  // keep arriving. Throws SocketError when the peer closed the connection (which closes it here),
  // on a line over kMaxLineLength bytes, when no line is complete by the deadline (ETIMEDOUT; the
  // connection stays open), when the program is closing, or when a pumped handler closed this
  // connection.
  std::string ReadLine(const Pump& pump, int waitMs, Deadline deadline);

  // The bytes that follow the lines read so far, up to `limit` of them: what is already received
  // and what arrives until the peer closes, `limit` is reached or the deadline passes. Waits and
  // pumps as ReadLine does. Never throws for the peer's close or the deadline (what came is the
  // result); throws SocketError when the program is closing or a pumped handler closed this
  // connection.
  std::string ReadRest(const Pump& pump, int waitMs, Deadline deadline, size_t limit);

  // "host:port", for messages.
  std::string Endpoint() const;

  // Shuts down the sending direction and closes; nothing when closed.
  void Disconnect();
  // Disconnect, but only while the given session is still the current one.
  void DisconnectSession(uint64_t session);

 private:
  void Close();
  // Closes with a reset, dropping what the peer has not taken.
  void Abort();
  // Throws after Abort when the peer has acknowledged nothing for stallLimitMs while bytes were
  // waiting for it.
  void CheckPeerProgress(int stallLimitMs);
  [[noreturn]] void FailStalled(int stallLimitMs);
  // The next complete line of received_, if there is one; throws when a line is over the limit.
  std::optional<std::string> TakeLine();
  void ClearReceived();

  std::string host_ = defaults::kServer;
  int port_ = 0;
  SendCall send_;
  int fd_ = -1;
  uint64_t session_ = 0;
  int sendBufferLimit_ = 0;
  // On this connection: the bytes the system took from us, how many of them the peer was last seen
  // to have acknowledged, and when that count last grew (or nothing was waiting).
  uint64_t handedOver_ = 0;
  uint64_t acknowledged_ = 0;
  Deadline acknowledgedAt_{};
  std::unique_ptr<ConnectWorker> worker_;  // only while a connect is pending
  std::string received_;                   // bytes read but not yet taken as a line
  size_t taken_ = 0;                       // of received_, the bytes already given out as lines
  Deadline lastPump_{};                    // when a wait of this client last ran the pump
  std::optional<Deadline> stalledSince_;   // SendNow: since when it has taken nothing
};

}  // namespace tilpaxo
