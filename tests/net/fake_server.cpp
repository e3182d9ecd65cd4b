/*
 * Plays the remote side of TCP connections on loopback, and provides ports whose connects are
 * refused or stay pending. One server thread accepts a connection, runs the script on it to its
 * end, stores what was received and only then accepts the next. Tests and that thread share the
 * results and the go counter under one mutex. Stopping takes two signals, because the thread may
 * be blocked in poll, which a pipe wakes, or on the condition variable, which a flag and a notify
 * wake.
 */
#include "fake_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace tilpaxo::testing {

namespace {

constexpr auto kSafetyLimit = std::chrono::seconds(20);

sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  return address;
}

// A socket bound to a free loopback port; the port goes to *port.
int BoundSocket(int* port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Port 0 lets the kernel pick a free port; getsockname below reads back which one.
  sockaddr_in address = Loopback(0);
  socklen_t length = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("cannot bind a loopback socket");
  }
  *port = ntohs(address.sin_port);
  return fd;
}

// Waits until fd is readable; false when the stop pipe fired first.
bool WaitReadable(int fd, int stopFd) {
  // The stop byte is never read from the pipe, so after a stop each later wait ends at once too.
  pollfd waits[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
  while (::poll(waits, 2, -1) < 0) {
  }
  return waits[1].revents == 0;
}

}  // namespace

Peer::Peer(int fd, int stopFd, std::function<bool()> waitForGo)
    : fd_(fd), stopFd_(stopFd), waitForGo_(std::move(waitForGo)) {}

Peer::~Peer() {
  Close();
}

bool Peer::ReadSome() {
  if (fd_ < 0 || !WaitReadable(fd_, stopFd_)) return false;
  char piece[65536];
  const ssize_t count = ::recv(fd_, piece, sizeof piece, 0);
  // 0 is the other side's orderly end, a negative count an error such as a reset.
  if (count <= 0) return false;
  received_.append(piece, static_cast<size_t>(count));
  return true;
}

bool Peer::ReadUntil(std::string_view marker) {
  // Searching all bytes so far finds a marker split between two reads; nothing is consumed, so
  // asking for the same marker again succeeds at once.
  while (received_.find(marker) == std::string::npos) {
    if (!ReadSome()) return false;
  }
  return true;
}

void Peer::ReadToEnd() {
  while (ReadSome()) {
  }
}

bool Peer::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    // A client that stops reading must not keep the server from being stopped.
    pollfd waits[2] = {{fd_, POLLOUT, 0}, {stopFd_, POLLIN, 0}};
    if (fd_ < 0 || ::poll(waits, 2, -1) < 0 || waits[1].revents != 0) return false;
    // Without MSG_NOSIGNAL a closed connection would raise SIGPIPE and end the test program;
    // MSG_DONTWAIT keeps a large send from blocking where the stop pipe is not watched.
    const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(sent));
  }
  return true;
}

void Peer::Reset() {
  if (fd_ < 0) return;
  // Lingering for zero seconds makes close drop unsent data and send a reset.
  const linger abort{1, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  Close();
}

void Peer::Close() {
  if (fd_ >= 0) ::close(fd_);
  // The destructor closes again after a script's own Close; -1 keeps it from closing a reused
  // descriptor number.
  fd_ = -1;
}

FakeServer::FakeServer(Script script) : script_(std::move(script)) {
  listenFd_ = BoundSocket(&port_);
  if (::listen(listenFd_, 8) != 0 || ::pipe2(stopPipe_, O_CLOEXEC) != 0) {
    throw std::runtime_error("cannot start the fake server");
  }
  // Started last, since Serve uses the listening socket and the pipe at once.
  thread_ = std::thread(&FakeServer::Serve, this);
}

FakeServer::~FakeServer() {
  {
    // Setting the flag under the lock keeps WaitForGo from missing the notify between its check
    // and its sleep.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  const char stop = 1;
  [[maybe_unused]] const ssize_t written = ::write(stopPipe_[1], &stop, 1);
  // The descriptors may be closed only after the join, as Serve polls them until it returns.
  thread_.join();
  ::close(listenFd_);
  ::close(stopPipe_[0]);
  ::close(stopPipe_[1]);
}

void FakeServer::Serve() {
  while (WaitReadable(listenFd_, stopPipe_[0])) {
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    Peer peer(fd, stopPipe_[0], [this] { return WaitForGo(); });
    script_(peer);
    {
      std::lock_guard lock(mutex_);
      // Stored before `peer` is destroyed, so a connection can count as finished while its socket
      // is still open.
      finished_.push_back(peer.Received());
    }
    changed_.notify_all();
  }
}

bool FakeServer::WaitForGo() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return goes_ > 0 || stopping_; });
  if (stopping_) return false;
  // Each Go lets one wait pass, and a Go that comes early is kept for the next wait.
  --goes_;
  return true;
}

void FakeServer::Go() {
  {
    std::lock_guard lock(mutex_);
    ++goes_;
  }
  changed_.notify_all();
}

std::optional<std::string> FakeServer::ReceivedBy(size_t index) {
  std::unique_lock lock(mutex_);
  // Index 0 needs one finished connection, index 1 needs two.
  if (!changed_.wait_for(lock, kSafetyLimit, [&] { return finished_.size() > index; })) {
    return std::nullopt;
  }
  return finished_[index];
}

size_t FakeServer::Finished() {
  std::lock_guard lock(mutex_);
  return finished_.size();
}

RefusingPort::RefusingPort() {
  fd_ = BoundSocket(&port_);
}

RefusingPort::~RefusingPort() {
  ::close(fd_);
}

FullListener::FullListener() {
  listenFd_ = BoundSocket(&port_);
  // With a backlog of 0 the accept queue holds one connection; once it does, the kernel drops
  // further SYNs and those connects stay pending.
  if (::listen(listenFd_, 0) != 0) throw std::runtime_error("cannot listen");
  fillerFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in address = Loopback(port_);
  // The kernel completes this connect without an accept, so the filler stays in the queue.
  if (::connect(fillerFd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    throw std::runtime_error("cannot fill the accept queue");
  }
  pollfd queued{listenFd_, POLLIN, 0};  // readable once the filler sits in the queue
  if (::poll(&queued, 1, 10000) != 1) throw std::runtime_error("accept queue not filled");
}

FullListener::~FullListener() {
  ::close(fillerFd_);
  ::close(listenFd_);
}

}  // namespace tilpaxo::testing
