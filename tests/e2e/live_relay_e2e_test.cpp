// Tilpaxo --headless --wait-for-live: the relay's ports under silent and flooding peers, and a
// relayed title against a real icecast2.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "icecast_server.h"
#include "icecast_status.h"
#include "loopback.h"
#include "nsv_fixture.h"
#include "source_sink.h"

namespace tilpaxo::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

constexpr const char* kPassword = "relayS3cretPw";

double MsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

std::string TitleRequest(const std::string& pass, const std::string& title) {
  std::string request = "GET /admin.cgi?pass=";
  request += pass;
  request += "&mode=updinfo&song=";
  request += title;
  request += " HTTP/1.0\r\nUser-Agent:relay-test\r\n\r\n";
  return request;
}

// Sends a request to the relay as a playout tool would, and hangs up.
bool SendAndClose(int port, const std::string& bytes) {
  const int fd = ConnectLoopback(port);
  if (fd < 0) return false;
  const bool sent = SendAll(fd, bytes);
  ::close(fd);
  return sent;
}

// Waits until the other side closes fd; the time it did, or nothing within `limit`.
std::optional<Clock::time_point> WaitClosedByPeer(int fd, std::chrono::milliseconds limit) {
  const Clock::time_point deadline = Clock::now() + limit;
  char buffer[256];
  while (Clock::now() < deadline) {
    pollfd wait{fd, POLLIN, 0};
    if (::poll(&wait, 1, 20) <= 0) continue;
    if (::recv(fd, buffer, sizeof buffer, 0) <= 0) return Clock::now();
  }
  return std::nullopt;
}

class LiveRelayE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    livePort_ = FreePortPair();
    ASSERT_GT(livePort_, 0);
    WriteFile(dir_.PathOf("password"), std::string(kPassword) + "\n");
  }

  std::unique_ptr<ChildProcess> StartTilpaxo(int serverPort, std::vector<std::string> extra,
                                             const std::string& clip) {
    std::vector<std::string> args{"--headless",
                                  "--port",
                                  std::to_string(serverPort),
                                  "--password-file",
                                  dir_.PathOf("password"),
                                  "--wait-for-live",
                                  "--live-port",
                                  std::to_string(livePort_)};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(clip);
    return std::make_unique<ChildProcess>(
        TILPAXO_EXE, ChildProcess::Options{args, {{"TILPAXO_PASSWORD", std::nullopt}}});
  }

  int livePort_ = -1;
  TempDir dir_;
};

TEST_F(LiveRelayE2eTest, FramesKeepTheirPaceWhilePeersHoldAndFloodTheLivePorts) {
  SourceSink sink;
  ASSERT_GT(sink.Port(), 0);
  NsvFileSpec spec;
  spec.frameCount = 30 * 18;
  spec.sync.frameRate = 30;
  spec.videoBytes = 1000;
  const std::string clip = dir_.PathOf("clip.nsv");
  const NsvFile fixture = WriteNsvFile(clip, spec);
  auto tilpaxo = StartTilpaxo(sink.Port(), {"--no-title"}, clip);

  // Past the one-second head start, so every later frame has a due time to keep.
  const Clock::time_point waitStart = Clock::now();
  while (sink.FramesSoFar() < 60 && Clock::now() - waitStart < seconds(15)) {
    std::this_thread::sleep_for(milliseconds(20));
  }
  ASSERT_GE(sink.FramesSoFar(), 60) << tilpaxo->Stdout() << tilpaxo->Stderr();

  // One peer holds the relay's port; a megabyte waits behind it on that port (which makes it give
  // way, and is itself dropped as too large), and another goes to the second port at once.
  // The silent one starts a request and never ends it.
  const int silent = ConnectLoopback(livePort_);
  ASSERT_GE(silent, 0);
  ASSERT_TRUE(SendAll(silent, "GET /admin.cgi?pass="));
  const Clock::time_point silentSince = Clock::now();
  const std::string junk(1 << 20, '\x5A');
  std::atomic<bool> discardJunkSent{false};
  std::thread relayFlood([&] { SendAndClose(livePort_, junk); });
  std::thread discardFlood([&] { discardJunkSent = SendAndClose(livePort_ + 1, junk); });

  const std::optional<Clock::time_point> silentClosed = WaitClosedByPeer(silent, seconds(20));
  ::close(silent);
  relayFlood.join();
  discardFlood.join();
  const std::optional<int> exitCode = tilpaxo->Wait(seconds(30));
  sink.Stop();

  ASSERT_TRUE(exitCode.has_value()) << "did not end after its queue";
  EXPECT_EQ(*exitCode, 0) << tilpaxo->Stderr();
  ASSERT_TRUE(silentClosed.has_value()) << "the silent peer was never closed";
  // It had its first second, then made way for the connection waiting behind it.
  const double silentMs = MsBetween(silentSince, *silentClosed);
  EXPECT_GE(silentMs, 900.0) << "closed before it had a second";
  EXPECT_LE(silentMs, 5000.0) << "it held the port while another waited";
  EXPECT_TRUE(discardJunkSent) << "the second port stopped reading";

  // Every frame arrived, intact, none far behind its due time.
  ASSERT_EQ(sink.Arrivals().size(), fixture.frames.size());
  EXPECT_FALSE(sink.Damaged());
  EXPECT_TRUE(sink.Stream() == fixture.Concatenation());
  const double frameMs = 1000.0 / 30.0;
  double worstMs = 0;
  size_t worstFrame = 0;
  for (size_t k = 60; k < sink.Arrivals().size(); ++k) {
    const double dueMs = -1000.0 + static_cast<double>(k) * frameMs;
    const double lateMs = MsBetween(sink.LoggedIn(), sink.Arrivals()[k]) - dueMs;
    if (lateMs > worstMs) {
      worstMs = lateMs;
      worstFrame = k;
    }
  }
  // A loaded machine delays a frame by tens of milliseconds; a window thread that waits on a
  // peer would hold the stream for seconds.
  EXPECT_LT(worstMs, 500.0) << "frame " << worstFrame;
  const std::vector<std::string> messages = tilpaxo->StdoutMessages();
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "title sent"), 0) << tilpaxo->Stdout();
}

TEST_F(LiveRelayE2eTest, RelayedTitleReachesIcecastOnlyWithTheRightPassword) {
  IcecastServer server(kPassword);
  std::string why;
  ASSERT_TRUE(server.Start(why)) << why;
  NsvFileSpec spec;
  spec.frameCount = 60;
  spec.videoBytes = 1000;
  const std::string clip = dir_.PathOf("clip.nsv");
  WriteNsvFile(clip, spec);
  auto tilpaxo = StartTilpaxo(server.Port(), {"--no-title", "--loop"}, clip);

  // A title needs the mount, which exists once stream bytes arrived.
  StreamListener listener;
  bool listening = false;
  for (const Clock::time_point start = Clock::now();
       !listening && Clock::now() - start < seconds(10);) {
    std::string head;
    listening = listener.Open(server.Port(), "/stream", head);
    if (!listening) {
      listener.Stop();
      std::this_thread::sleep_for(milliseconds(50));
    }
  }
  ASSERT_TRUE(listening) << tilpaxo->Stdout();

  // Served one at a time in arrival order: once the good one is on the server, the others have
  // been dealt with. Two wrong passwords: a third in the minute would close the address's next
  // connections unheard.
  ASSERT_TRUE(SendAndClose(livePort_, TitleRequest("wrongPw", kPassword)));
  ASSERT_TRUE(SendAndClose(livePort_, TitleRequest("wrongPw&x=" + std::string(kPassword), "Tail")));
  ASSERT_TRUE(SendAndClose(livePort_, TitleRequest(kPassword, "Relayed%20title+one")));

  std::optional<std::string> title;
  for (const Clock::time_point start = Clock::now();
       title != "Relayed title one" && Clock::now() - start < seconds(10);) {
    title = MountTitle(server.Port());
    if (title != "Relayed title one") std::this_thread::sleep_for(milliseconds(100));
  }
  EXPECT_EQ(title.value_or("<none>"), "Relayed title one");

  tilpaxo->Signal(SIGTERM);
  const std::optional<int> exitCode = tilpaxo->Wait(seconds(10));
  listener.Stop();
  ASSERT_TRUE(exitCode.has_value());
  EXPECT_EQ(*exitCode, 0);
  const std::vector<std::string> messages = tilpaxo->StdoutMessages();
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "title sent"), 1) << tilpaxo->Stdout();
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "meta SNAFU"), 0) << tilpaxo->Stdout();
  EXPECT_EQ(tilpaxo->Stdout().find(kPassword), std::string::npos);
  EXPECT_EQ(tilpaxo->Stderr().find(kPassword), std::string::npos);
}

}  // namespace
}  // namespace tilpaxo::testing
