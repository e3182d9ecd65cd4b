/*
 * Serves one connection at a time on a listening port and passes its bytes to a handler. The host
 * watches the descriptors this class names, calls back when one is readable, and is told through
 * watchChanged_ to ask again whenever the answer may differ. Time limits and the end of an accept
 * pause take effect only inside CheckIdle, so the host must call that regularly. A connection
 * starts unsettled, on a short total time, and is judged by its silence once the handler settles
 * it.
 */
#include "net/simple_server.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "net/live_door.h"

namespace tilpaxo {

SimpleServer::SimpleServer(int boundPort, PortHandler& handler, TickClock& clock,
                           std::function<void()> watchChanged)
    : boundPort_(boundPort),
      handler_(handler),
      clock_(clock),
      watchChanged_(std::move(watchChanged)),
      block_(kMaxBlock) {}

SimpleServer::~SimpleServer() {
  // The handler and the host may be gone already: no calls out, only the descriptors.
  if (connection_ >= 0) ::close(connection_);
}

void SimpleServer::Open() {
  if (Listening()) return;
  listener_.Open(boundPort_);
  acceptPaused_ = false;
  Changed();
}

// May run inside the handler's Received. handling_ then stays set until that call returns, so even
// a port reopened meanwhile accepts nothing and block_ is not overwritten under the handler.
void SimpleServer::Close() {
  if (!Listening() && !Serving()) return;
  EndConnection(PortEnd::PortClosed);
  listener_.Close();
  acceptPaused_ = false;
  Changed();
}

int SimpleServer::WatchedFd() const {
  // The handler may pump events while it works; with no descriptor to watch, unread bytes cannot
  // wake the host again and again.
  if (handling_) return -1;
  if (connection_ >= 0) return connection_;
  if (!listener_.IsOpen() || acceptPaused_) return -1;
  return listener_.Fd();
}

void SimpleServer::Readable() {
  if (handling_) return;
  if (connection_ >= 0) {
    Receive();
  } else if (listener_.IsOpen() && !acceptPaused_) {
    Accept();
  }
}

void SimpleServer::CheckIdle() {
  const uint32_t now = Now();
  if (connection_ >= 0 && !handling_) {
    // A settled peer is measured from its last activity, an unsettled one from its accept, so
    // sending slowly does not prolong a login. The last branch ends an unsettled peer early, but
    // only when another connection is waiting.
    if (settled_ && now - lastActivity_ >= kIdleLimitMs) {
      EndConnection(PortEnd::Idle);
      Changed();
    } else if (!settled_ && now - acceptedAt_ >= kLoginLimitMs) {
      EndConnection(PortEnd::LoginTime);
      Changed();
    } else if (!settled_ && now - acceptedAt_ >= kYieldAfterMs && ConnectionWaits()) {
      EndConnection(PortEnd::Replaced);
      Accept();
      Changed();
    }
  }
  if (acceptPaused_ && now - pausedAt_ >= kAcceptPauseMs) {
    acceptPaused_ = false;
    Changed();
  }
}

bool SimpleServer::ConnectionWaits() const {
  if (!listener_.IsOpen() || acceptPaused_) return false;
  // A timeout of 0 makes poll only look, so the window thread does not wait here.
  pollfd wait{listener_.Fd(), POLLIN, 0};
  return ::poll(&wait, 1, 0) > 0 && (wait.revents & POLLIN) != 0;
}

void SimpleServer::SetTurnAway(std::function<void()> turnedAway) {
  turnAway_ = std::move(turnedAway);
  Changed();
}

int SimpleServer::WaitingFd() const {
  // Newcomers are turned away only while a settled peer is served; an unsettled one can still be
  // replaced by them, so they stay queued for CheckIdle.
  if (!turnAway_ || connection_ < 0 || !settled_ || !listener_.IsOpen() || acceptPaused_) {
    return -1;
  }
  return listener_.Fd();
}

void SimpleServer::WaitingReadable() {
  if (WaitingFd() < 0) return;
  const int fd = listener_.Accept();
  if (fd < 0) {
    if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
      // The waiting connection stays in the queue, so without the pause the listener would be
      // reported readable again at once.
      acceptPaused_ = true;
      pausedAt_ = Now();
      Changed();
    }
    return;
  }
  ::close(fd);
  turnAway_();
}

void SimpleServer::Accept() {
  const int fd = listener_.Accept();
  if (fd < 0) {
    // A connection that was reset while it waited, or none at all, is no reason to stop; lacking
    // descriptors or memory, the socket stays readable and would be tried again at once.
    if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
      acceptPaused_ = true;
      pausedAt_ = Now();
      Changed();
    }
    return;
  }
  sockaddr_in peer{};
  socklen_t length = sizeof peer;
  const uint32_t address = ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0
                               ? ntohl(peer.sin_addr.s_addr)
                               : 0;
  if (door_ != nullptr && !door_->MayHear(address)) {
    // Unread: a guesser learns nothing and costs nothing more than the accept.
    ::close(fd);
    door_->Refused("port " + std::to_string(boundPort_) + ": a connection from " +
                   LiveDoor::AddressText(address) +
                   " was closed unheard after wrong passwords from there");
    return;
  }
  connection_ = fd;
  address_ = address;
  settled_ = false;
  // Accepting and ending both advance the number, so Receive can tell whether the connection it
  // began with is still the one served.
  ++session_;
  acceptedAt_ = Now();
  lastActivity_ = acceptedAt_;
  handler_.Opened(*this);
  Changed();
}

void SimpleServer::Receive() {
  // A result of 0 is the peer's orderly close and ends the connection like a real error; a mere
  // lack of data or an interrupted call leaves it open.
  const ssize_t got = ::recv(connection_, block_.data(), block_.size(), 0);
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  if (got <= 0) {
    EndConnection(PortEnd::PeerClosed);
    Changed();
    return;
  }
  lastActivity_ = Now();
  const uint64_t mine = session_;
  handling_ = true;
  Changed();
  const auto finish = [this, mine] {
    handling_ = false;
    // The handler's own time does not count as the peer's silence.
    if (session_ == mine) lastActivity_ = Now();
    Changed();
  };
  // The handler's exception goes on to the caller, but finish runs first: with handling_ left set,
  // the port would never read or accept again.
  try {
    handler_.Received(std::string_view(block_.data(), static_cast<size_t>(got)));
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

size_t SimpleServer::Send(std::string_view bytes) {
  if (connection_ < 0 || bytes.empty()) return 0;
  // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
  // could end the process; MSG_DONTWAIT keeps a full buffer from blocking.
  const ssize_t sent = ::send(connection_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  return sent > 0 ? static_cast<size_t>(sent) : 0;
}

void SimpleServer::Hangup() {
  if (connection_ < 0) return;
  EndConnection(PortEnd::HungUp);
  Changed();
}

void SimpleServer::Settle() {
  if (connection_ < 0 || settled_) return;
  settled_ = true;
  lastActivity_ = Now();
  Changed();  // a port that turns away others watches for them from now on
}

void SimpleServer::EndConnection(PortEnd end) {
  if (connection_ < 0) return;
  ::close(connection_);
  // Cleared before Closed is called, so a handler that calls Send or Hangup from there finds no
  // connection and does nothing, rather than using a closed descriptor.
  connection_ = -1;
  settled_ = false;
  ++session_;
  handler_.Closed(end);
}

void SimpleServer::Changed() {
  if (watchChanged_) watchChanged_();
}

}  // namespace tilpaxo
