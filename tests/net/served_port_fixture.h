#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "loopback_ports.h"
#include "net/port_handler.h"
#include "net/simple_server.h"

namespace tilpaxo::testing {

// Plays the host's event loop: calls Readable() on each server whose WatchedFd() is readable, until
// `done` holds; false when it does not within `limit`.
inline bool Serve(std::initializer_list<SimpleServer*> servers, const std::function<bool()>& done,
                  std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::vector<pollfd> watched;
    std::vector<SimpleServer*> owners;
    for (SimpleServer* server : servers) {
      if (server->WatchedFd() < 0) continue;
      watched.push_back({server->WatchedFd(), POLLIN, 0});
      owners.push_back(server);
    }
    if (watched.empty()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    if (::poll(watched.data(), watched.size(), 5) <= 0) continue;
    for (size_t i = 0; i < watched.size(); ++i) {
      if (watched[i].revents != 0) owners[i]->Readable();
    }
  }
  return true;
}

// Serves for a while whatever comes, to show that something does not happen.
inline void ServeFor(std::initializer_list<SimpleServer*> servers, std::chrono::milliseconds time) {
  Serve(
      servers, [] { return false; }, time);
}

// A client of the port under test.
class TestPeer {
 public:
  explicit TestPeer(int port) : fd_(ConnectLoopback(port)) {}
  ~TestPeer() { Close(); }
  TestPeer(const TestPeer&) = delete;
  TestPeer& operator=(const TestPeer&) = delete;

  bool Connected() const { return fd_ >= 0; }
  bool Send(const std::string& bytes) { return SendAll(fd_, bytes); }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Reads what the port sends until it closes the connection; false when it has not closed within
  // `limit`.
  bool ReadUntilClosed(std::string& received,
                       std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    char buffer[4096];
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd wait{fd_, POLLIN, 0};
      if (::poll(&wait, 1, 10) <= 0) continue;
      const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
      if (got <= 0) return true;
      received.append(buffer, static_cast<size_t>(got));
    }
    return false;
  }
  bool ClosedWithin(std::chrono::milliseconds limit) {
    std::string ignored;
    return ReadUntilClosed(ignored, limit);
  }

 private:
  int fd_;
};

// Keeps what a port's handler is told.
struct RecordingHandler : PortHandler {
  void Opened(ServedPeer& peer) override {
    ++opened;
    if (onOpened) onOpened(peer);
  }
  void Received(std::string_view block) override {
    blocks.emplace_back(block);
    if (onReceived) onReceived(block);
  }
  void Closed(PortEnd end) override {
    ++closed;
    ends.push_back(end);
  }

  std::string Joined() const {
    std::string all;
    for (const std::string& block : blocks) all += block;
    return all;
  }

  int opened = 0;
  int closed = 0;
  std::vector<std::string> blocks;
  std::vector<PortEnd> ends;
  std::function<void(ServedPeer&)> onOpened;
  std::function<void(std::string_view)> onReceived;
};

}  // namespace tilpaxo::testing
