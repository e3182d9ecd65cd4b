#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tilpaxo::testing {

// One accepted connection as a fake server's script sees it. Every wait also ends when the server
// is being stopped.
class Peer {
 public:
  Peer(int fd, int stopFd, std::function<bool()> waitForGo);
  ~Peer();
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  // Reads until the received bytes contain marker; false when the peer closed first.
  bool ReadUntil(std::string_view marker);
  // Reads until the other side closes.
  void ReadToEnd();
  // False when the other side went away or the server is being stopped before all was sent.
  bool Send(std::string_view bytes);
  // Closes with a reset instead of an orderly end.
  void Reset();
  void Close();
  // Waits until the test calls FakeServer::Go.
  bool WaitForGo() { return waitForGo_(); }

  const std::string& Received() const { return received_; }

 private:
  bool ReadSome();

  int fd_;
  int stopFd_;
  std::function<bool()> waitForGo_;
  std::string received_;
};

// A server on a free loopback port that accepts connections one after another and runs the script
// on each. Stopped and joined by its destructor.
class FakeServer {
 public:
  using Script = std::function<void(Peer&)>;

  explicit FakeServer(Script script);
  ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  int Port() const { return port_; }
  // The bytes that connection number index (from 0) received, once its script has ended; nullopt
  // if that does not happen within a generous safety limit.
  std::optional<std::string> ReceivedBy(size_t index);
  size_t Finished();
  // Lets a script waiting in Peer::WaitForGo go on.
  void Go();

 private:
  void Serve();
  bool WaitForGo();

  Script script_;
  int listenFd_ = -1;
  int stopPipe_[2] = {-1, -1};
  int port_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> finished_;
  int goes_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};

// A loopback port with nothing listening on it (kept bound so nobody else takes it): connects are
// refused.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  int Port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A listener whose accept queue is full and which never accepts: further connects stay pending,
// their SYNs dropped.
class FullListener {
 public:
  FullListener();
  ~FullListener();
  int Port() const { return port_; }

 private:
  int listenFd_ = -1;
  int fillerFd_ = -1;
  int port_ = 0;
};

}  // namespace tilpaxo::testing
