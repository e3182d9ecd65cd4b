#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tilpaxo::testing {

// A listening socket on 127.0.0.1:port, or -1 when the port cannot be had.
int ListenOn(int port, int backlog = 4);
// Accepts a connection within timeoutMs; -1 when nobody came.
int AcceptWithin(int listener, int timeoutMs);

// The source side of a SHOUTcast v1 server on a listening socket of its own: takes a login block,
// answers it as icecast2 does, then splits what follows into NSV frames and notes when each was
// complete. Serves one connection after another on a thread of its own until Stop().
class FrameSink {
 public:
  using Clock = std::chrono::steady_clock;
  // StopReading: after answering a login, never read that connection again (a server that
  // stopped reading without closing); the next connection is accepted meanwhile.
  // StopReadingFirst: so only with the first connection; later ones are read as usual (a server
  // that hung once and came back).
  enum class AfterLogin { ReadFrames, StopReading, StopReadingFirst };

  // Takes over `listener` and closes it at the end.
  explicit FrameSink(int listener, AfterLogin afterLogin = AfterLogin::ReadFrames);
  ~FrameSink();
  FrameSink(const FrameSink&) = delete;
  FrameSink& operator=(const FrameSink&) = delete;

  void Stop();

  int Logins() const;
  Clock::time_point FirstLogin() const;
  // The login block of the first connection, up to its closing CR LF CR LF.
  std::string LoginBlock() const;
  // Every byte after the login blocks, and when each complete frame in them arrived.
  std::vector<uint8_t> Stream() const;
  std::vector<Clock::time_point> Arrivals() const;
  // Something other than an NSV frame header was found where a frame should start.
  bool Damaged() const;

 private:
  void Run();
  // Serves one connection; false when Stop() was called meanwhile.
  bool Serve(int fd);
  void TakeFrames(Clock::time_point now);

  int listener_;
  AfterLogin afterLogin_;
  std::atomic<bool> stop_{false};
  std::vector<int> unread_;  // StopReading: connections kept open, never read again
  mutable std::mutex mutex_;
  int logins_ = 0;
  Clock::time_point firstLogin_{};
  std::string loginBlock_;
  std::vector<uint8_t> stream_;
  size_t parsed_ = 0;
  std::vector<Clock::time_point> arrivals_;
  bool damaged_ = false;
  std::thread thread_;
};

}  // namespace tilpaxo::testing
