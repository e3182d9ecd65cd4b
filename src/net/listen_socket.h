#pragma once

#include <stdexcept>
#include <string>

namespace tilpaxo {

// A port that could not be opened. The text is what the operator is shown in the error box.
class ListenError : public std::runtime_error {
 public:
  ListenError(int port, const std::string& text) : std::runtime_error(text), port_(port) {}
  int Port() const { return port_; }

 private:
  int port_;
};

// One non-blocking IPv4 listening socket on every local address.
class ListenSocket {
 public:
  static constexpr int kBacklog = 15;

  ListenSocket() = default;
  ~ListenSocket() { Close(); }
  ListenSocket(const ListenSocket&) = delete;
  ListenSocket& operator=(const ListenSocket&) = delete;

  // Creates, binds and listens. Throws ListenError; for a port that another socket holds its text
  // is "Could not bind socket. Address and port are already in use.". Already open: nothing.
  void Open(int port);
  // Closes; nothing when closed. Connections waiting in the queue are refused by the system.
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  int Fd() const { return fd_; }

  // One pending connection as a non-blocking socket, or -1 with errno set (EAGAIN when none).
  int Accept();

 private:
  int fd_ = -1;
};

}  // namespace tilpaxo
