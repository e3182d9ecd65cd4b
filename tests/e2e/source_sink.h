#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "frame_sink.h"

namespace tilpaxo::testing {

// A SHOUTcast v1 server of our own on a free pair of loopback ports, for pacing measurements:
// title requests on Port() are read and counted; the source login on Port() + 1 is answered as
// icecast2 answers it by a FrameSink, and the stream that follows is split into NSV frames, each
// timestamped when its last byte arrived.
class SourceSink {
 public:
  using Clock = std::chrono::steady_clock;

  SourceSink();
  ~SourceSink();
  SourceSink(const SourceSink&) = delete;
  SourceSink& operator=(const SourceSink&) = delete;

  // -1 when no pair of ports could be had.
  int Port() const { return port_; }
  int FramesSoFar() const;
  // Ends both threads; the results below are read after it.
  void Stop();

  Clock::time_point LoggedIn() const { return loggedIn_; }
  const std::vector<Clock::time_point>& Arrivals() const { return arrivals_; }
  const std::vector<uint8_t>& Stream() const { return stream_; }
  // Bytes that were not an NSV frame header where one was due.
  bool Damaged() const { return damaged_; }
  int TitleRequests() const { return titleRequests_; }

 private:
  void RunTitles();

  int port_ = -1;
  int titleListener_ = -1;
  std::unique_ptr<FrameSink> source_;
  std::atomic<bool> stop_{false};
  std::atomic<int> titleRequests_{0};
  // Taken from the source side at Stop().
  Clock::time_point loggedIn_{};
  std::vector<Clock::time_point> arrivals_;
  std::vector<uint8_t> stream_;
  bool damaged_ = false;
  std::thread titles_;
};

}  // namespace tilpaxo::testing
