#include "net/tcp_client.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>

#include "net/connect_worker.h"
#include "net/host_address.h"
#include "net/socket_error.h"

namespace tilpaxo {

namespace {

ssize_t SystemSend(int fd, const void* data, size_t size, int flags) {
  return ::send(fd, data, size, flags);
}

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

void TcpClient::Connect(WindowOps& ui, int stepMs, int limitMs) {
  if (IsOpen()) throw SocketError(EISCONN, "connection already open");
  const sockaddr_in address = ResolveIPv4(host_, port_);

  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) throw SocketError(errno, "cannot create a socket");
  fd_ = fd;
  const uint64_t mine = ++session_;
  received_.clear();

  try {
    worker_ = std::make_unique<ConnectWorker>(fd, address);
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
      // A step ends early once the worker is done; the pump still runs once.
      worker_->WaitFor(stepMs);
      const bool keepWaiting = ui.ProcessMessages();
      // A pumped handler closed this connection (and stopped its worker): nothing here is ours.
      if (session_ != mine) throw SocketError(ECANCELED, "connection closed while connecting");
      if (!keepWaiting) throw SocketError(ECANCELED, "connect abandoned: the program is closing");
      if (worker_->Done()) break;
      if (std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(limitMs)) {
        throw SocketError(ETIMEDOUT, "connect abandoned after " + std::to_string(limitMs) + " ms");
      }
    }
    const int error = worker_->Finish();
    worker_.reset();
    if (error != 0) throw SocketError(error, "cannot connect");
    MakeBlocking(fd_);
  } catch (...) {
    if (session_ == mine) Close();
    throw;
  }
}

void TcpClient::Write(std::string_view bytes) {
  // A handler pumped during the connect may try to write: the socket is not ready for it, and
  // the worker still owns the attempt. Refused without harm to the connect.
  if (worker_ != nullptr) throw SocketError(EINPROGRESS, "cannot write: connect still pending");
  while (!bytes.empty()) {
    if (!IsOpen()) throw SocketError(ENOTCONN, "cannot write: not connected");
    std::string_view piece = bytes.substr(0, kMaxPiece);
    bytes.remove_prefix(piece.size());
    while (!piece.empty()) {
      const ssize_t taken = send_(fd_, piece.data(), piece.size(), MSG_NOSIGNAL);
      if (taken < 0) {
        const int error = errno;
        if (error == EINTR) continue;
        if (IsConnectionGone(error)) Close();
        throw SocketError(error, "cannot write");
      }
      if (taken == 0) throw SocketError(EIO, "cannot write: nothing taken");
      piece.remove_prefix(static_cast<size_t>(taken));
    }
  }
}

std::string TcpClient::ReadLine(WindowOps& ui, int waitMs) {
  const uint64_t mine = session_;
  for (;;) {
    if (session_ != mine || !IsOpen()) throw SocketError(ENOTCONN, "connection closed meanwhile");
    const size_t lineFeed = received_.find('\n');
    if (lineFeed != std::string::npos) {
      if (lineFeed > kMaxLineLength) throw SocketError(EMSGSIZE, "received line too long");
      std::string line = received_.substr(0, lineFeed);
      received_.erase(0, lineFeed + 1);
      return line;
    }
    if (received_.size() > kMaxLineLength) throw SocketError(EMSGSIZE, "received line too long");

    pollfd wait{fd_, POLLIN, 0};
    const int ready = ::poll(&wait, 1, waitMs);
    if (ready < 0) {
      if (errno == EINTR) continue;
      throw SocketError(errno, "cannot wait for data");
    }
    if (ready == 0) {
      if (!ui.ProcessMessages()) throw SocketError(ECANCELED, "wait abandoned: program closing");
      continue;
    }
    char piece[kMaxPiece];
    const ssize_t count = ::recv(fd_, piece, sizeof piece, MSG_DONTWAIT);
    if (count > 0) {
      received_.append(piece, static_cast<size_t>(count));
    } else if (count == 0) {
      Close();
      throw SocketError(ECONNRESET, "connection closed by the peer");
    } else {
      const int error = errno;
      if (error == EINTR || error == EAGAIN || error == EWOULDBLOCK) continue;
      if (IsConnectionGone(error)) Close();
      throw SocketError(error, "cannot read");
    }
  }
}

void TcpClient::Disconnect() {
  if (!IsOpen()) return;
  if (worker_ == nullptr) ::shutdown(fd_, SHUT_WR);
  Close();
}

void TcpClient::DisconnectSession(uint64_t session) {
  if (session == session_) Disconnect();
}

void TcpClient::Close() {
  // The worker goes first: it must never work on a closed (or reused) socket number.
  worker_.reset();
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
    ++session_;
  }
  received_.clear();
}

}  // namespace tilpaxo
