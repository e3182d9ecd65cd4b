#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "common/tick_clock.h"
#include "net/listen_socket.h"
#include "net/port_handler.h"

namespace tilpaxo {

class LiveDoor;

// A listening port that serves one connection at a time, driven by its host's event loop: the host
// watches WatchedFd() for reading and calls Readable() when it is, and calls CheckIdle() about once
// a second. Nothing here blocks or waits. While a connection is served, later ones wait in the
// listen queue.
//
// A connection has kLoginLimitMs in all from its accept until its handler settles it (a live
// source that logged in); one that never settles (a title request) ends then at the latest. A
// connection that has not settled within kYieldAfterMs makes way for a newer one that waits, so a
// peer that connects and says nothing never keeps the right one out for more than about two
// seconds. A settled connection stays while it sends, and ends after kIdleLimitMs of silence.
class SimpleServer : private ServedPeer {
 public:
  static constexpr size_t kMaxBlock = 32768;  // bytes taken from the system per receive
  static constexpr uint32_t kIdleLimitMs = 10000;
  static constexpr uint32_t kLoginLimitMs = 10000;
  static constexpr uint32_t kYieldAfterMs = 1000;
  // After the system refused an accept for lack of descriptors or memory, the next try waits this
  // long instead of spinning on a socket that stays readable.
  static constexpr uint32_t kAcceptPauseMs = 1000;

  // `watchChanged` is called whenever WatchedFd() changes.
  SimpleServer(int boundPort, PortHandler& handler, TickClock& clock,
               std::function<void()> watchChanged = {});
  ~SimpleServer();
  SimpleServer(const SimpleServer&) = delete;
  SimpleServer& operator=(const SimpleServer&) = delete;

  int BoundPort() const { return boundPort_; }
  void SetBoundPort(int port) { boundPort_ = port; }
  void SetWatchChanged(std::function<void()> watchChanged) {
    watchChanged_ = std::move(watchChanged);
  }

  // Starts listening on BoundPort(); nothing when already listening. Throws ListenError.
  void Open();
  // Ends the served connection and stops listening; nothing when closed.
  void Close();
  bool Listening() const { return listener_.IsOpen(); }
  bool Serving() const { return connection_ >= 0; }

  // The descriptor to watch for reading: the served connection, else the listening socket; -1
  // while a handler runs, while accepting pauses, and when closed.
  int WatchedFd() const;
  // WatchedFd() is readable: accepts one connection, or takes one block from the served one.
  void Readable();
  // Ends a connection whose time is over, lets a waiting connection replace an unsettled one, and
  // resumes a paused accept.
  void CheckIdle();
  // Connections from addresses that the door does not hear are closed unread. Null: all heard.
  void SetDoor(LiveDoor* door) { door_ = door; }

  // On: while a settled connection is served, further ones are accepted and closed at once instead
  // of waiting in the listen queue, and `turnedAway` is told of each.
  void SetTurnAway(std::function<void()> turnedAway);
  // The listening socket while a settled connection is served and turning away is on; else -1. The
  // host watches it for reading beside WatchedFd() and calls WaitingReadable() when it is.
  int WaitingFd() const;
  void WaitingReadable();

 private:
  size_t Send(std::string_view bytes) override;
  void Hangup() override;
  void Settle() override;
  uint32_t Address() const override { return address_; }

  void Accept();
  void Receive();
  void EndConnection(PortEnd end);
  // Whether a connection waits in the listen queue.
  bool ConnectionWaits() const;
  void Changed();
  uint32_t Now() { return clock_.TickCount(); }

  int boundPort_;
  PortHandler& handler_;
  TickClock& clock_;
  std::function<void()> watchChanged_;
  ListenSocket listener_;
  int connection_ = -1;
  uint64_t session_ = 0;  // changes whenever a connection starts or ends
  bool handling_ = false;
  uint32_t lastActivity_ = 0;
  uint32_t acceptedAt_ = 0;
  bool settled_ = false;
  uint32_t address_ = 0;
  LiveDoor* door_ = nullptr;
  bool acceptPaused_ = false;
  uint32_t pausedAt_ = 0;
  std::vector<char> block_;
  std::function<void()> turnAway_;
};

}  // namespace tilpaxo
