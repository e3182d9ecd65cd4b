/*
 * Plays the receiving end of a stream on loopback: it answers the login, collects the bytes that
 * follow and notes when each NSV frame became complete. One thread runs Run(), which hands
 * accepted connections to Serve(); this appends to stream_, and TakeFrames() moves parsed_ over
 * the whole frames in it. The results are guarded by mutex_ and the getters return copies, so a
 * test may call them during the run. Waits last at most 100 ms, so that the thread soon notices
 * stop_.
 */
#include "frame_sink.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace tilpaxo::testing {

namespace {

// The size of the NSV frame that starts at `at`, once all of it is there; 0 until then. `bad` is
// set when no frame header starts there.
size_t FrameSize(const std::vector<uint8_t>& bytes, size_t at, bool& bad) {
  const size_t left = bytes.size() - at;
  size_t header = 0;
  if (left >= 4 && std::memcmp(&bytes[at], "NSVs", 4) == 0) {
    header = 24;
  } else if (left >= 2 && bytes[at] == 0xEF && bytes[at + 1] == 0xBE) {
    header = 7;
  } else if (left >= 4) {
    // Four bytes rule out both kinds of header. Fewer may still be the beginning of one, so the
    // branch below waits for more.
    bad = true;
    return 0;
  } else {
    return 0;
  }
  if (left < header) return 0;
  // The header's last five bytes hold, low byte first, 4 bits of aux count, 20 bits of video
  // length and 16 bits of audio length. For 30 02 00 10 00 the first three give 0x230, so video is
  // 0x23 = 35 and audio 16; after a 24-byte header the frame has 75 bytes. Aux chunks are included
  // in the video length.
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

int ListenOn(int port, int backlog) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, backlog) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int AcceptWithin(int listener, int timeoutMs) {
  pollfd poller{listener, POLLIN, 0};
  // Both a timeout (0) and an error (negative) count as nobody having come.
  if (::poll(&poller, 1, timeoutMs) <= 0) return -1;
  return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

FrameSink::FrameSink(int listener, AfterLogin afterLogin)
    : listener_(listener), afterLogin_(afterLogin) {
  // Started in the constructor's body, when the members that Run() uses have been initialised.
  thread_ = std::thread([this] { Run(); });
}

FrameSink::~FrameSink() {
  Stop();
}

void FrameSink::Stop() {
  stop_ = true;
  // The thread uses listener_ and unread_ without the lock, so it must have ended before they are
  // closed. A second call, such as the destructor's after an explicit Stop(), finds nothing left
  // to do.
  if (thread_.joinable()) thread_.join();
  for (const int fd : unread_) ::close(fd);
  unread_.clear();
  if (listener_ >= 0) ::close(listener_);
  listener_ = -1;
}

void FrameSink::Run() {
  while (!stop_) {
    const int fd = AcceptWithin(listener_, 100);
    if (fd < 0) continue;
    if (!Serve(fd)) return;
  }
}

bool FrameSink::Serve(int fd) {
  char buffer[65536];
  std::string login;
  bool inLogin = true;
  while (!stop_) {
    pollfd poller{fd, POLLIN, 0};
    const int ready = ::poll(&poller, 1, 100);
    if (ready <= 0) continue;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    // Taken before the lock, so that waiting for a getter does not make the frames look late.
    const Clock::time_point now = Clock::now();
    if (n <= 0) break;
    std::lock_guard<std::mutex> lock(mutex_);
    if (inLogin) {
      login.append(buffer, static_cast<size_t>(n));
      // The login may come in several pieces, so the search covers all that has been collected so
      // far.
      const size_t end = login.find("\r\n\r\n");
      if (end == std::string::npos) continue;
      const char reply[] = "OK2\r\nicy-caps:11\r\n\r\n";
      // Before the reply goes: the station may read it and start its schedule before this
      // thread runs again.
      const Clock::time_point replying = Clock::now();
      [[maybe_unused]] const ssize_t sent = ::send(fd, reply, sizeof reply - 1, MSG_NOSIGNAL);
      const bool first = logins_++ == 0;
      if (first) {
        firstLogin_ = replying;
        loginBlock_ = login.substr(0, end + 4);
      }
      inLogin = false;
      if (afterLogin_ == AfterLogin::StopReading ||
          (afterLogin_ == AfterLogin::StopReadingFirst && first)) {
        // Left open on purpose: closing it would tell the peer that the connection is over. Stop()
        // closes it, and returning true lets Run() accept the next one.
        unread_.push_back(fd);
        return true;
      }
      // One read can bring the end of the login and the first stream bytes together. With the
      // blank line found at 40, the stream starts at 44.
      stream_.insert(stream_.end(), login.begin() + static_cast<long>(end) + 4, login.end());
    } else {
      stream_.insert(stream_.end(), buffer, buffer + n);
    }
    TakeFrames(now);
  }
  ::close(fd);
  return !stop_;
}

void FrameSink::TakeFrames(Clock::time_point now) {
  // One read may complete several frames, which then share an arrival time. An unfinished frame
  // stays at parsed_ for the next call; at a bad header parsed_ no longer moves, so no later frame
  // is counted.
  for (;;) {
    bool bad = false;
    const size_t size = FrameSize(stream_, parsed_, bad);
    if (bad) damaged_ = true;
    if (size == 0) return;
    parsed_ += size;
    arrivals_.push_back(now);
  }
}

int FrameSink::Logins() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return logins_;
}

FrameSink::Clock::time_point FrameSink::FirstLogin() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return firstLogin_;
}

std::string FrameSink::LoginBlock() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return loginBlock_;
}

std::vector<uint8_t> FrameSink::Stream() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stream_;
}

std::vector<FrameSink::Clock::time_point> FrameSink::Arrivals() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return arrivals_;
}

bool FrameSink::Damaged() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return damaged_;
}

}  // namespace tilpaxo::testing
