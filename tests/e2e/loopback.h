#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "loopback_ports.h"

namespace tilpaxo::testing {

// Sends `request` to 127.0.0.1:port and reads until the server closes or `timeout` passes.
std::string HttpExchange(int port, const std::string& request, std::chrono::milliseconds timeout);
std::string HttpGet(int port, const std::string& path, std::chrono::milliseconds timeout);

// A listener on the server's mount: GET /stream, then every received block with its arrival
// time, on a thread of its own, until the server closes or Stop().
class StreamListener {
 public:
  struct Block {
    std::chrono::steady_clock::time_point arrived;
    size_t bodyOffset;  // where it starts in Body()
    size_t size;
  };

  StreamListener() = default;
  ~StreamListener();
  StreamListener(const StreamListener&) = delete;
  StreamListener& operator=(const StreamListener&) = delete;

  // Connects and reads the response head; false unless it is a 200 with the stream.
  bool Open(int port, const std::string& path, std::string& head);
  void Stop();
  bool Ended() const { return ended_; }

  std::vector<uint8_t> Body() const;
  std::vector<Block> Blocks() const;

 private:
  void Run();

  int fd_ = -1;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> ended_{false};
  mutable std::mutex mutex_;
  std::vector<uint8_t> body_;
  std::vector<Block> blocks_;
};

// icecast2's mount exists only while a source is logged in: opens `listener` on /stream as soon
// as the server serves it, trying again until `limit` has passed.
bool ListenWhenMounted(StreamListener& listener, int port, std::chrono::milliseconds limit);

}  // namespace tilpaxo::testing
