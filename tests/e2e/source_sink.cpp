/*
 * Claims two neighbouring ports, gives the upper listener to a FrameSink and drains connections on
 * the lower one in a thread of its own. Stop() joins that thread, stops the sink and only then
 * copies its results into plain fields, so these stay empty until it has run. Without a pair of
 * ports there is neither sink nor thread, and Stop() does nothing more than set its flag.
 */
#include "source_sink.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>

namespace tilpaxo::testing {

SourceSink::SourceSink() {
  // A pair of consecutive ports held open by us, so nobody can take them meanwhile.
  std::mt19937 random(std::random_device{}());
  for (int attempt = 0; attempt < 200 && port_ < 0; ++attempt) {
    // The range ends at 59998 so that candidate + 1 is at most 59999.
    const int candidate = std::uniform_int_distribution<int>(20000, 59998)(random);
    titleListener_ = ListenOn(candidate);
    const int sourceListener = titleListener_ < 0 ? -1 : ListenOn(candidate + 1);
    if (sourceListener >= 0) {
      port_ = candidate;
      source_ = std::make_unique<FrameSink>(sourceListener);
    } else if (titleListener_ >= 0) {
      ::close(titleListener_);
      // Reset, or the destructor would close the same descriptor again after a failed last
      // attempt.
      titleListener_ = -1;
    }
  }
  if (port_ < 0) return;
  titles_ = std::thread([this] { RunTitles(); });
}

SourceSink::~SourceSink() {
  Stop();
  if (titleListener_ >= 0) ::close(titleListener_);
}

int SourceSink::FramesSoFar() const {
  return source_ ? static_cast<int>(source_->Arrivals().size()) : 0;
}

void SourceSink::Stop() {
  stop_ = true;
  if (titles_.joinable()) titles_.join();
  if (!source_) return;
  source_->Stop();
  loggedIn_ = source_->FirstLogin();
  arrivals_ = source_->Arrivals();
  stream_ = source_->Stream();
  damaged_ = source_->Damaged();
}

void SourceSink::RunTitles() {
  while (!stop_) {
    const int fd = AcceptWithin(titleListener_, 100);
    if (fd < 0) continue;
    char buffer[4096];
    // A silent client is dropped after 50 polls of 100 ms, about 5 s.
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
