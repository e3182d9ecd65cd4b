#include "net/tcp_client.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <utility>

#include "common/stop_request.h"
#include "net/connect_worker.h"
#include "net/host_address.h"
#include "net/socket_error.h"

namespace tilpaxo {

namespace {

ssize_t SystemSend(int fd, const void* data, size_t size, int flags) {
  return ::send(fd, data, size, flags);
}

// "10 s", or "250 ms" below a second.
std::string DurationText(int ms) {
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

// How often a stalled write looks whether the program is being stopped.
constexpr int kStopCheckMs = 100;

void MakeBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    throw SocketError(errno, "cannot make the socket blocking");
  }
}

}  // namespace

TcpClient::TcpClient(SendCall send) : send_(send ? std::move(send) : SendCall(SystemSend)) {}

TcpClient::~TcpClient() {
  Close();
}

void TcpClient::SetEndpoint(std::string host, int port) {
  host_ = std::move(host);
  port_ = port;
}

std::string TcpClient::Endpoint() const {
  return host_ + ":" + std::to_string(port_);
}

void TcpClient::Connect(const Pump& pump, int stepMs, int limitMs) {
  if (IsOpen()) {
    throw SocketError(EISCONN, "the connection to " + Endpoint() + " is already open",
                      SocketError::SystemText::Omit);
  }
  const sockaddr_in address = ResolveIPv4(host_, port_);

  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) throw SocketError(errno, "cannot create a socket");
  fd_ = fd;
  const uint64_t mine = ++session_;
  ClearReceived();
  handedOver_ = 0;
  acknowledged_ = 0;
  // Refused, the system's own tuning stays: the acknowledgements still show a stalled peer.
  if (sendBufferLimit_ > 0) {
    (void)::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBufferLimit_, sizeof sendBufferLimit_);
  }

  try {
    worker_ = std::make_unique<ConnectWorker>(fd, address);
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
      // A step ends early once the worker is done; the pump still runs once.
      worker_->WaitFor(stepMs);
      lastPump_ = std::chrono::steady_clock::now();
      const bool keepWaiting = RunPump(pump);
      // A pumped handler closed this connection (and stopped its worker): nothing here is ours.
      if (session_ != mine) {
        throw SocketError(ECANCELED, "the connection to " + Endpoint() + " was closed meanwhile",
                          SocketError::SystemText::Omit);
      }
      if (!keepWaiting) {
        throw SocketError(ECANCELED, "connect abandoned: the program is closing",
                          SocketError::SystemText::Omit);
      }
      if (worker_->Done()) break;
      if (std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(limitMs)) {
        throw SocketError(ETIMEDOUT,
                          "no answer from " + Endpoint() + " within " + DurationText(limitMs),
                          SocketError::SystemText::Omit);
      }
    }
    const int error = worker_->Finish();
    worker_.reset();
    if (error != 0) throw SocketError(error, "cannot connect to " + Endpoint());
    MakeBlocking(fd_);
    acknowledgedAt_ = std::chrono::steady_clock::now();
  } catch (...) {
    if (session_ == mine) Close();
    throw;
  }
}

void TcpClient::Write(std::string_view bytes, int stallLimitMs) {
  // A handler pumped during the connect may try to write: the socket is not ready for it, and
  // the worker still owns the attempt. Refused without harm to the connect.
  if (worker_ != nullptr) {
    throw SocketError(EINPROGRESS, "cannot send: the connect is still pending",
                      SocketError::SystemText::Omit);
  }
  if (IsOpen()) CheckPeerProgress(stallLimitMs);
  while (!bytes.empty()) {
    if (!IsOpen()) {
      throw SocketError(ENOTCONN, "cannot send: not connected", SocketError::SystemText::Omit);
    }
    std::string_view piece = bytes.substr(0, kMaxPiece);
    bytes.remove_prefix(piece.size());
    auto progressed = std::chrono::steady_clock::now();
    while (!piece.empty()) {
      const ssize_t taken = send_(fd_, piece.data(), piece.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (taken < 0) {
        const int error = errno;
        if (error == EINTR) continue;
        if (error == EAGAIN || error == EWOULDBLOCK) {
          const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
              std::chrono::steady_clock::now() - progressed);
          if (waited.count() >= stallLimitMs) FailStalled(stallLimitMs);
          CheckPeerProgress(stallLimitMs);
          // The program is being stopped: what the server has not taken no longer matters.
          if (StopRequested()) {
            Abort();
            throw SocketError(ECANCELED, "send abandoned: the program is stopping",
                              SocketError::SystemText::Omit);
          }
          // In short waits: the stop signal may be handled on another thread, which does not
          // interrupt this one.
          pollfd ready{fd_, POLLOUT, 0};
          ::poll(&ready, 1,
                 static_cast<int>(std::min<int64_t>(kStopCheckMs, stallLimitMs - waited.count())));
          continue;
        }
        if (IsConnectionGone(error)) Close();
        throw SocketError(error, "cannot send to " + Endpoint());
      }
      if (taken == 0) throw SocketError(EIO, "cannot send to " + Endpoint());
      handedOver_ += static_cast<uint64_t>(taken);
      piece.remove_prefix(static_cast<size_t>(taken));
      progressed = std::chrono::steady_clock::now();
    }
  }
}

size_t TcpClient::SendNow(std::string_view bytes, int stallLimitMs) {
  if (worker_ != nullptr) {
    throw SocketError(EINPROGRESS, "cannot send: the connect is still pending",
                      SocketError::SystemText::Omit);
  }
  if (!IsOpen()) {
    throw SocketError(ENOTCONN, "cannot send: not connected", SocketError::SystemText::Omit);
  }
  CheckPeerProgress(stallLimitMs);
  size_t total = 0;
  while (total < bytes.size()) {
    const std::string_view piece = bytes.substr(total, kMaxPiece);
    const ssize_t taken = send_(fd_, piece.data(), piece.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (taken > 0) {
      total += static_cast<size_t>(taken);
      handedOver_ += static_cast<uint64_t>(taken);
      continue;
    }
    if (taken == 0) throw SocketError(EIO, "cannot send to " + Endpoint());
    const int error = errno;
    if (error == EINTR) continue;
    if (error == EAGAIN || error == EWOULDBLOCK) break;
    if (IsConnectionGone(error)) Close();
    throw SocketError(error, "cannot send to " + Endpoint());
  }
  if (total > 0 || bytes.empty()) {
    stalledSince_.reset();
    return total;
  }
  const auto now = std::chrono::steady_clock::now();
  if (!stalledSince_) stalledSince_ = now;
  // The program is being stopped: what the server has not taken no longer matters.
  if (StopRequested()) {
    Abort();
    throw SocketError(ECANCELED, "send abandoned: the program is stopping",
                      SocketError::SystemText::Omit);
  }
  if (now - *stalledSince_ >= std::chrono::milliseconds(stallLimitMs)) FailStalled(stallLimitMs);
  return 0;
}

std::string TcpClient::ReadLine(const Pump& pump, int waitMs, Deadline deadline) {
  using Clock = std::chrono::steady_clock;
  const uint64_t mine = session_;
  const auto pumpEvery = std::chrono::milliseconds(waitMs);
  for (;;) {
    if (session_ != mine || !IsOpen()) {
      throw SocketError(ENOTCONN, "the connection to " + Endpoint() + " was closed meanwhile",
                        SocketError::SystemText::Omit);
    }
    if (std::optional<std::string> line = TakeLine()) return std::move(*line);

    const auto now = Clock::now();
    if (now >= deadline) {
      throw SocketError(ETIMEDOUT, "no complete line from " + Endpoint() + " in time",
                        SocketError::SystemText::Omit);
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    pollfd wait{fd_, POLLIN, 0};
    const int ready = ::poll(&wait, 1, static_cast<int>(std::min<int64_t>(waitMs, left.count())));
    if (ready < 0) {
      if (errno == EINTR) continue;
      throw SocketError(errno, "cannot wait for data from " + Endpoint());
    }
    // The pump also runs while bytes keep coming, so a server that talks without end cannot
    // keep the window (and a stop signal) waiting. What is there stays for the next round.
    if (ready == 0 || Clock::now() - lastPump_ >= pumpEvery) {
      lastPump_ = Clock::now();
      if (!RunPump(pump)) {
        throw SocketError(ECANCELED, "wait abandoned: the program is closing",
                          SocketError::SystemText::Omit);
      }
      continue;
    }
    char piece[kMaxPiece];
    const ssize_t count = ::recv(fd_, piece, sizeof piece, MSG_DONTWAIT);
    if (count > 0) {
      received_.append(piece, static_cast<size_t>(count));
    } else if (count == 0) {
      Close();
      throw SocketError(ECONNRESET, Endpoint() + " closed the connection",
                        SocketError::SystemText::Omit);
    } else {
      const int error = errno;
      if (error == EINTR || error == EAGAIN || error == EWOULDBLOCK) continue;
      if (IsConnectionGone(error)) Close();
      throw SocketError(error, "cannot read from " + Endpoint());
    }
  }
}

std::string TcpClient::ReadRest(const Pump& pump, int waitMs, Deadline deadline, size_t limit) {
  using Clock = std::chrono::steady_clock;
  const uint64_t mine = session_;
  std::string rest = received_.substr(taken_, limit);
  taken_ += rest.size();
  while (rest.size() < limit && IsOpen()) {
    const auto now = Clock::now();
    if (now >= deadline) break;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    pollfd wait{fd_, POLLIN, 0};
    const int ready = ::poll(&wait, 1, static_cast<int>(std::min<int64_t>(waitMs, left.count())));
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (ready == 0 || Clock::now() - lastPump_ >= std::chrono::milliseconds(waitMs)) {
      lastPump_ = Clock::now();
      if (!RunPump(pump)) {
        throw SocketError(ECANCELED, "wait abandoned: the program is closing",
                          SocketError::SystemText::Omit);
      }
      if (session_ != mine || !IsOpen()) {
        throw SocketError(ENOTCONN, "the connection to " + Endpoint() + " was closed meanwhile",
                          SocketError::SystemText::Omit);
      }
      continue;
    }
    char piece[kMaxPiece];
    const ssize_t count =
        ::recv(fd_, piece, std::min(sizeof piece, limit - rest.size()), MSG_DONTWAIT);
    if (count > 0) {
      rest.append(piece, static_cast<size_t>(count));
      continue;
    }
    if (count < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    break;  // closed by the peer, or gone: what came is all there is
  }
  return rest;
}

std::optional<std::string> TcpClient::TakeLine() {
  const size_t lineFeed = received_.find('\n', taken_);
  const size_t waiting = (lineFeed == std::string::npos ? received_.size() : lineFeed) - taken_;
  if (waiting > kMaxLineLength) {
    throw SocketError(EMSGSIZE,
                      "a line from " + Endpoint() + " is longer than " +
                          std::to_string(kMaxLineLength) + " bytes",
                      SocketError::SystemText::Omit);
  }
  if (lineFeed == std::string::npos) {
    // Only the unfinished line stays, so the buffer never holds more than one line and a piece.
    received_.erase(0, taken_);
    taken_ = 0;
    return std::nullopt;
  }
  // Lines are taken from an offset: a flood of short lines costs no copying of what follows.
  std::string line = received_.substr(taken_, waiting);
  taken_ = lineFeed + 1;
  return line;
}

void TcpClient::ClearReceived() {
  received_.clear();
  taken_ = 0;
}

void TcpClient::Disconnect() {
  if (!IsOpen()) return;
  if (worker_ == nullptr) ::shutdown(fd_, SHUT_WR);
  Close();
}

void TcpClient::DisconnectSession(uint64_t session) {
  if (session == session_) Disconnect();
}

void TcpClient::CheckPeerProgress(int stallLimitMs) {
  // What the system holds that the peer has not acknowledged. Unknown: the hand-over rule alone.
  int waiting = 0;
  if (::ioctl(fd_, SIOCOUTQ, &waiting) != 0 || waiting < 0) return;
  const auto now = std::chrono::steady_clock::now();
  const uint64_t acknowledged = handedOver_ - std::min(handedOver_, static_cast<uint64_t>(waiting));
  if (waiting == 0 || acknowledged != acknowledged_) {
    acknowledged_ = acknowledged;
    acknowledgedAt_ = now;
    return;
  }
  if (now - acknowledgedAt_ >= std::chrono::milliseconds(stallLimitMs)) FailStalled(stallLimitMs);
}

void TcpClient::FailStalled(int stallLimitMs) {
  Abort();
  throw SocketError(ETIMEDOUT,
                    Endpoint() + " took nothing for " + std::to_string(stallLimitMs) + " ms",
                    SocketError::SystemText::Omit);
}

void TcpClient::Abort() {
  // A reset, not an orderly end: the bytes the peer never took are dropped here, so a server that
  // wakes up later does not first take them (stale by then) as its live source and keep the mount
  // from the next login.
  if (fd_ >= 0 && worker_ == nullptr) {
    const linger reset{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  }
  Close();
}

void TcpClient::Close() {
  // The worker goes first: it must never work on a closed (or reused) socket number.
  worker_.reset();
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
    ++session_;
  }
  stalledSince_.reset();
  ClearReceived();
}

}  // namespace tilpaxo
