#include "source_sink.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <random>

namespace tilpaxo::testing {

namespace {

int ListenOn(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 4) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Accepts with a timeout; -1 when nobody came.
int AcceptWithin(int listener, int timeoutMs) {
  pollfd poller{listener, POLLIN, 0};
  if (::poll(&poller, 1, timeoutMs) <= 0) return -1;
  return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

// The size of the NSV frame at `at` once it is complete, else 0; `bad` when no frame starts there.
size_t FrameSize(const std::vector<uint8_t>& bytes, size_t at, bool& bad) {
  const size_t left = bytes.size() - at;
  size_t header = 0;
  if (left >= 4 && std::memcmp(&bytes[at], "NSVs", 4) == 0) {
    header = 24;
  } else if (left >= 2 && bytes[at] == 0xEF && bytes[at + 1] == 0xBE) {
    header = 7;
  } else if (left >= 4) {
    bad = true;
    return 0;
  } else {
    return 0;
  }
  if (left < header) return 0;
  const size_t lengths = at + header - 5;
  const uint32_t auxAndVideo = static_cast<uint32_t>(bytes[lengths]) |
                               static_cast<uint32_t>(bytes[lengths + 1]) << 8 |
                               static_cast<uint32_t>(bytes[lengths + 2]) << 16;
  const size_t video = auxAndVideo >> 4;
  const size_t audio =
      static_cast<size_t>(bytes[lengths + 3]) | static_cast<size_t>(bytes[lengths + 4]) << 8;
  const size_t total = header + video + audio;
  return left >= total ? total : 0;
}

}  // namespace

SourceSink::SourceSink() {
  // A pair of consecutive ports held open by us, so nobody can take them meanwhile.
  std::mt19937 random(std::random_device{}());
  for (int attempt = 0; attempt < 200 && port_ < 0; ++attempt) {
    const int candidate = std::uniform_int_distribution<int>(20000, 59998)(random);
    titleListener_ = ListenOn(candidate);
    sourceListener_ = titleListener_ < 0 ? -1 : ListenOn(candidate + 1);
    if (sourceListener_ >= 0) {
      port_ = candidate;
    } else if (titleListener_ >= 0) {
      ::close(titleListener_);
      titleListener_ = -1;
    }
  }
  if (port_ < 0) return;
  source_ = std::thread([this] { RunSource(); });
  titles_ = std::thread([this] { RunTitles(); });
}

SourceSink::~SourceSink() {
  Stop();
  if (sourceListener_ >= 0) ::close(sourceListener_);
  if (titleListener_ >= 0) ::close(titleListener_);
}

void SourceSink::Stop() {
  stop_ = true;
  if (source_.joinable()) source_.join();
  if (titles_.joinable()) titles_.join();
}

void SourceSink::RunSource() {
  int fd = -1;
  while (fd < 0 && !stop_) fd = AcceptWithin(sourceListener_, 100);
  if (fd < 0) return;
  std::vector<char> buffer(65536);
  std::string loginBlock;
  size_t parsed = 0;
  bool inLogin = true;
  while (!stop_) {
    pollfd poller{fd, POLLIN, 0};
    if (::poll(&poller, 1, 100) <= 0) continue;
    const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
    const Clock::time_point now = Clock::now();
    if (n <= 0) break;
    if (inLogin) {
      loginBlock.append(buffer.data(), static_cast<size_t>(n));
      const size_t end = loginBlock.find("\r\n\r\n");
      if (end == std::string::npos) continue;
      const char reply[] = "OK2\r\nicy-caps:11\r\n\r\n";
      [[maybe_unused]] const ssize_t sent = ::send(fd, reply, sizeof reply - 1, MSG_NOSIGNAL);
      loggedIn_ = Clock::now();
      inLogin = false;
      stream_.insert(stream_.end(), loginBlock.begin() + static_cast<long>(end) + 4,
                     loginBlock.end());
    } else {
      stream_.insert(stream_.end(), buffer.data(), buffer.data() + n);
    }
    for (;;) {
      bool bad = false;
      const size_t size = FrameSize(stream_, parsed, bad);
      if (bad) damaged_ = true;
      if (size == 0) break;
      parsed += size;
      arrivals_.push_back(now);
      ++frameCount_;
    }
  }
  ::close(fd);
}

void SourceSink::RunTitles() {
  while (!stop_) {
    const int fd = AcceptWithin(titleListener_, 100);
    if (fd < 0) continue;
    char buffer[4096];
    for (int i = 0; i < 50 && !stop_; ++i) {
      pollfd poller{fd, POLLIN, 0};
      if (::poll(&poller, 1, 100) <= 0) continue;
      if (::recv(fd, buffer, sizeof buffer, 0) <= 0) break;
    }
    ::close(fd);
    ++titleRequests_;
  }
}

}  // namespace tilpaxo::testing
