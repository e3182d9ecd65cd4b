// Tilpaxo --headless with a title port that never answers (its accept queue full, so connects
// neither succeed nor fail) and a loopback source sink that notes when each frame arrives.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "frame_sink.h"
#include "loopback.h"
#include "nsv_fixture.h"

namespace tilpaxo::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

constexpr int kFramesPerSecond = 30;
constexpr double kFrameMs = 1000.0 / kFramesPerSecond;
constexpr double kTickMs = 20.0;

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// A listener on `port` whose accept queue is full and which never accepts: the kernel drops
// further SYNs, so connects to it stay pending.
class UnansweredPort {
 public:
  explicit UnansweredPort(int port) : listener_(ListenOn(port, 0)) {
    if (listener_ < 0) return;
    filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(filler_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      throw std::runtime_error("cannot fill the accept queue");
    }
  }
  ~UnansweredPort() {
    if (filler_ >= 0) ::close(filler_);
    if (listener_ >= 0) ::close(listener_);
  }
  UnansweredPort(const UnansweredPort&) = delete;
  UnansweredPort& operator=(const UnansweredPort&) = delete;
  bool Listening() const { return listener_ >= 0; }

 private:
  int listener_;
  int filler_ = -1;
};

NsvFileSpec Frames(int frames, uint32_t tag) {
  NsvFileSpec spec;
  spec.frameCount = frames;
  spec.sync.frameRate = kFramesPerSecond;
  spec.videoBytes = 300;
  spec.syncEvery = kFramesPerSecond;
  spec.tag = tag;
  return spec;
}

// When a line ending with `suffix` first shows in the log, polled every 20 ms.
std::optional<Clock::time_point> SeenAt(ChildProcess& tilpaxo, const std::string& suffix,
                                        int occurrence, Clock::duration limit) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    if (tilpaxo.CountStdoutLinesEndingWith(suffix) >= occurrence) return Clock::now();
    if (!tilpaxo.Running()) break;
    std::this_thread::sleep_for(milliseconds(20));
  }
  return std::nullopt;
}

TEST(SlowTitleE2eTest, FramesKeepTheirScheduleWhileATitleWaitsAndTheTitleGivesUpAfterTenSeconds) {
  TempDir dir;
  const std::string first = dir.PathOf("first.nsv");
  const std::string second = dir.PathOf("second.nsv");
  NsvFile all = WriteNsvFile(first, Frames(12 * kFramesPerSecond, 1));
  const NsvFile secondFrames = WriteNsvFile(second, Frames(15 * kFramesPerSecond, 2));
  all.frames.insert(all.frames.end(), secondFrames.frames.begin(), secondFrames.frames.end());
  const size_t firstOfSecond = 12 * kFramesPerSecond;

  // The title port P never answers; the source sink takes P + 1.
  std::unique_ptr<UnansweredPort> titlePort;
  std::unique_ptr<FrameSink> sink;
  int port = -1;
  for (int attempt = 0; attempt < 20 && port < 0; ++attempt) {
    const int candidate = FreePortPair();
    if (candidate < 0) continue;
    auto title = std::make_unique<UnansweredPort>(candidate);
    const int source = title->Listening() ? ListenOn(candidate + 1) : -1;
    if (source < 0) continue;
    titlePort = std::move(title);
    sink = std::make_unique<FrameSink>(source);
    port = candidate;
  }
  ASSERT_GT(port, 0) << "no free pair of loopback ports";

  ChildProcess tilpaxo(TILPAXO_EXE, {{"--headless", "--port", std::to_string(port), first, second},
                                     {{"TILPAXO_PASSWORD", "pw"}}});

  // The start: its title follows the login, so the login goes ahead at once.
  const auto frameTime = SeenAt(tilpaxo, "Frametime usec: 33333", 1, seconds(10));
  ASSERT_TRUE(frameTime) << tilpaxo.Stdout();
  const auto connecting = SeenAt(tilpaxo, " connecting...", 1, seconds(20));
  ASSERT_TRUE(connecting) << tilpaxo.Stdout();
  const double startWaitMs = Ms(*connecting - *frameTime);
  EXPECT_LE(startWaitMs, 3000.0);

  // The second file's title waits 10 s while its frames go out.
  // The title after the login waits its 10 s as well, before the second file opens.
  const auto opened = SeenAt(tilpaxo, " opened " + second, 1, seconds(15));
  ASSERT_TRUE(opened) << tilpaxo.Stdout();
  const auto gaveUp = SeenAt(tilpaxo, " meta SNAFU", 2, seconds(15));
  ASSERT_TRUE(gaveUp) << tilpaxo.Stdout();
  const double titleWaitMs = Ms(*gaveUp - *opened);
  EXPECT_GE(titleWaitMs, 9500.0);
  EXPECT_LE(titleWaitMs, 12000.0);

  ASSERT_EQ(tilpaxo.Wait(seconds(20)), std::optional<int>(0)) << tilpaxo.Stderr();
  sink->Stop();
  EXPECT_EQ(tilpaxo.StdoutMessages(),
            (std::vector<std::string>{"Frametime usec: 33333", "connecting...", "password sent",
                                      "headers sent", "connected to server, preparing to stream...",
                                      "meta SNAFU", first + " done", "trying to open " + second,
                                      "opened " + second, "meta SNAFU", second + " done",
                                      "disconnected from server, my master :)"}));

  // Every frame arrived, unchanged and in order.
  EXPECT_FALSE(sink->Damaged());
  EXPECT_EQ(sink->Stream(), all.Concatenation());
  const std::vector<Clock::time_point> arrivals = sink->Arrivals();
  ASSERT_EQ(arrivals.size(), all.frames.size());

  // Gaps between frames while the title waited, against those after it: no more than 100 ms
  // beyond the usual tick lateness (a frame and a tick).
  double waitGap = 0;
  double afterGap = 0;
  size_t framesInWait = 0;
  for (size_t k = firstOfSecond + 1; k < arrivals.size(); ++k) {
    const double gap = Ms(arrivals[k] - arrivals[k - 1]);
    if (arrivals[k] <= *gaveUp) {
      waitGap = std::max(waitGap, gap);
      ++framesInWait;
    } else {
      afterGap = std::max(afterGap, gap);
    }
  }
  std::cout << "start took " << startWaitMs << " ms to its login; the second title " << titleWaitMs
            << " ms; " << framesInWait << " frames meanwhile, largest gap " << waitGap
            << " ms (after: " << afterGap << " ms)" << std::endl;
  EXPECT_LE(waitGap, std::max(afterGap, kFrameMs + kTickMs) + 100.0);
  // The schedule held: at least 30 frames a second from the second file's first frame to the end
  // of the wait (more while a late start still catches up).
  const double expected = Ms(*gaveUp - arrivals[firstOfSecond]) / kFrameMs;
  EXPECT_GE(static_cast<double>(framesInWait), expected - 8.0);
}

}  // namespace
}  // namespace tilpaxo::testing
