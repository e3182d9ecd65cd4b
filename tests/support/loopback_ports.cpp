/*
 * Small wrappers over the POSIX socket calls find, occupy, probe and write to TCP ports on
 * 127.0.0.1. ConnectLoopback and HoldPort hand the caller an open descriptor to close, while the
 * probes close theirs before returning. A pair from FreePortPair is therefore not reserved, and
 * another process may take it before the caller binds.
 */
#include "loopback_ports.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>

namespace tilpaxo::testing {

namespace {

sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

bool CanBind(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const sockaddr_in address = Loopback(port);
  const bool ok = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

int HoldPort(int port, bool everyAddress) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address = Loopback(port);
  if (everyAddress) address.sin_addr.s_addr = htonl(INADDR_ANY);
  // Listening, not just binding, lets PortAnswers succeed on a held port although nothing calls
  // accept: the kernel completes the handshake by itself.
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 1) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int FreePortPair() {
  // Random starting points away from the usual service ports; both ports must bind.
  std::random_device seed;
  std::mt19937 random(seed());
  std::uniform_int_distribution<int> pick(20000, 59998);
  for (int attempt = 0; attempt < 200; ++attempt) {
    const int port = pick(random);
    // A pick of 20000 needs 20000 and 20001 to bind. Picks stop at 59998, so the second port is at
    // most 59999.
    if (CanBind(port) && CanBind(port + 1)) return port;
  }
  return -1;
}

bool PortAnswers(int port) {
  const int fd = ConnectLoopback(port);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

int ConnectLoopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const sockaddr_in address = Loopback(port);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool SendAll(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    // send may take only part of the bytes, so each round resumes at the first unsent one.
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace tilpaxo::testing
