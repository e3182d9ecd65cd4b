#include "net/listen_socket.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tilpaxo {

namespace {

const char* const kInUse = "Could not bind socket. Address and port are already in use.";

std::string SystemText(int code) {
  return std::strerror(code);
}

}  // namespace

void ListenSocket::Open(int port) {
  if (IsOpen()) return;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) throw ListenError(port, "Could not create a socket. " + SystemText(errno) + ".");
  // Lets the port open again at once after we closed it, while our old connections linger in
  // TIME_WAIT; a socket that really listens there still makes the bind fail.
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, kBacklog) != 0) {
    const int error = errno;
    ::close(fd);
    if (error == EADDRINUSE) throw ListenError(port, kInUse);
    throw ListenError(port, "Could not bind socket. " + SystemText(error) + ".");
  }
  fd_ = fd;
}

void ListenSocket::Close() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
}

int ListenSocket::Accept() {
  if (fd_ < 0) {
    errno = EBADF;
    return -1;
  }
  return ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
}

}  // namespace tilpaxo
