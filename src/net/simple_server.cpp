#include "net/simple_server.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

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

void SimpleServer::Close() {
  if (!Listening() && !Serving()) return;
  EndConnection();
  listener_.Close();
  acceptPaused_ = false;
  Changed();
}

int SimpleServer::WatchedFd() const {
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
  if (connection_ >= 0 && !handling_ && now - lastActivity_ >= kIdleLimitMs) {
    EndConnection();
    Changed();
  }
  if (acceptPaused_ && now - pausedAt_ >= kAcceptPauseMs) {
    acceptPaused_ = false;
    Changed();
  }
}

void SimpleServer::SetTurnAway(std::function<void()> turnedAway) {
  turnAway_ = std::move(turnedAway);
  Changed();
}

int SimpleServer::WaitingFd() const {
  if (!turnAway_ || connection_ < 0 || !listener_.IsOpen() || acceptPaused_) return -1;
  return listener_.Fd();
}

void SimpleServer::WaitingReadable() {
  if (WaitingFd() < 0) return;
  const int fd = listener_.Accept();
  if (fd < 0) {
    if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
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
  connection_ = fd;
  ++session_;
  lastActivity_ = Now();
  handler_.Opened(*this);
  Changed();
}

void SimpleServer::Receive() {
  const ssize_t got = ::recv(connection_, block_.data(), block_.size(), 0);
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  if (got <= 0) {
    EndConnection();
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
  const ssize_t sent = ::send(connection_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  return sent > 0 ? static_cast<size_t>(sent) : 0;
}

void SimpleServer::Hangup() {
  if (connection_ < 0) return;
  EndConnection();
  Changed();
}

void SimpleServer::EndConnection() {
  if (connection_ < 0) return;
  ::close(connection_);
  connection_ = -1;
  ++session_;
  handler_.Closed();
}

void SimpleServer::Changed() {
  if (watchChanged_) watchChanged_();
}

}  // namespace tilpaxo
