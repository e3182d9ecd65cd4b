/*
 * Plain HTTP over loopback sockets: one-shot exchanges with a time limit, and a listener that
 * records a streamed body on its own thread. Open connects, takes the response head on the
 * caller's thread and then starts Run, which appends to body_ and blocks_ under mutex_ while Body
 * and Blocks hand out copies. The atomics stop_ and ended_ carry the stop request in and the end
 * of the stream out. What was recorded outlives Stop, so it can be read afterwards.
 */
#include "loopback.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "wait_until.h"

namespace tilpaxo::testing {

std::string HttpExchange(int port, const std::string& request, std::chrono::milliseconds timeout) {
  const int fd = ConnectLoopback(port);
  if (fd < 0) return {};
  std::string response;
  if (SendAll(fd, request)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char buffer[16384];
    for (;;) {
      // Recomputed on every pass, so the timeout bounds the whole exchange, not each read. Less
      // than a millisecond left truncates to 0 and ends it; whatever had arrived is returned.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd poller{fd, POLLIN, 0};
      if (::poll(&poller, 1, static_cast<int>(left.count())) <= 0) break;
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      response.append(buffer, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  return response;
}

std::string HttpGet(int port, const std::string& path, std::chrono::milliseconds timeout) {
  return HttpExchange(port, "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n", timeout);
}

StreamListener::~StreamListener() {
  Stop();
}

bool StreamListener::Open(int port, const std::string& path, std::string& head) {
  // Ends an earlier run first, since assigning to a thread that is still joinable would terminate
  // the program.
  Stop();
  stop_ = false;
  ended_ = false;
  fd_ = ConnectLoopback(port);
  if (fd_ < 0) return false;
  if (!SendAll(fd_, "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n")) return false;
  // Read the head byte by byte so that no body byte is taken with it.
  head.clear();
  while (head.size() < 65536 && head.find("\r\n\r\n") == std::string::npos) {
    pollfd poller{fd_, POLLIN, 0};
    if (::poll(&poller, 1, 5000) <= 0) return false;
    char c;
    if (::recv(fd_, &c, 1, 0) != 1) return false;
    head += c;
  }
  if (head.rfind("HTTP/1.0 200", 0) != 0 && head.rfind("HTTP/1.1 200", 0) != 0) return false;
  thread_ = std::thread([this] { Run(); });
  return true;
}

void StreamListener::Run() {
  char buffer[65536];
  while (!stop_) {
    pollfd poller{fd_, POLLIN, 0};
    // The 100 ms wait bounds how long Stop can block in join when the server sends nothing.
    const int ready = ::poll(&poller, 1, 100);
    if (ready < 0) break;
    if (ready == 0) continue;
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    const auto now = std::chrono::steady_clock::now();
    if (n <= 0) break;
    std::lock_guard<std::mutex> lock(mutex_);
    // The offset is the body's size before the insert: blocks of 1400 and 600 bytes get offsets 0
    // and 1400. One lock covers both updates.
    blocks_.push_back({now, body_.size(), static_cast<size_t>(n)});
    body_.insert(body_.end(), buffer, buffer + n);
  }
  ended_ = true;
}

void StreamListener::Stop() {
  stop_ = true;
  // Join before close, so that Run never polls a descriptor that is closed or already reused.
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::vector<uint8_t> StreamListener::Body() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return body_;
}

std::vector<StreamListener::Block> StreamListener::Blocks() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return blocks_;
}

bool ListenWhenMounted(StreamListener& listener, int port, std::chrono::milliseconds limit) {
  return WaitUntil(
      [&] {
        std::string head;
        if (listener.Open(port, "/stream", head)) return true;
        // A failed Open can leave its socket connected; this closes it before the pause.
        listener.Stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return false;
      },
      limit);
}

}  // namespace tilpaxo::testing
