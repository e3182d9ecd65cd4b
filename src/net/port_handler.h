#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tilpaxo {

// The connection that a listening port is serving, as its handler may use it.
class ServedPeer {
 public:
  virtual ~ServedPeer() = default;
  // Hands bytes to the system without waiting; returns how many it took (0 when it took none or
  // the connection is gone). A peer that does not read can never block the window.
  virtual size_t Send(std::string_view bytes) = 0;
  // Ends the connection; the port goes on to the next one waiting.
  virtual void Hangup() = 0;
  // The peer proved who it is (a live source logged in): from now on the connection may stay as
  // long as it keeps sending. Before that it has a short time in all, and a newer connection
  // that waits takes its place (see SimpleServer).
  virtual void Settle() = 0;
  // The peer's IPv4 address, host order.
  virtual uint32_t Address() const = 0;
};

// Why a served connection ended.
enum class PortEnd {
  PeerClosed,  // the peer closed it or it failed
  Idle,        // a settled peer sent nothing for a while
  LoginTime,   // an unsettled peer's time ran out
  Replaced,    // an unsettled peer made way for a newer connection
  HungUp,      // the handler hung up
  PortClosed,  // the port was closed
};

// What a listening port does with the connection it serves. Every call comes on the window thread.
// A handler may pump the window (the title relay's SendTitle does); the port reads nothing more
// from that connection until the handler has returned, so blocks never overlap.
class PortHandler {
 public:
  virtual ~PortHandler() = default;
  // A connection was accepted; `peer` stays valid until Closed().
  virtual void Opened(ServedPeer& peer) { (void)peer; }
  // One block of received bytes, in arrival order, as one receive returned it.
  virtual void Received(std::string_view block) = 0;
  // The connection ended, for the reason given. May come while Received() is still running, when
  // a pumped handler closed the port.
  virtual void Closed(PortEnd end) { (void)end; }
};

}  // namespace tilpaxo
