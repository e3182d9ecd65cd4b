// Tilpaxo --headless --wait-for-live --live-takeover against bad live sources: one that logs in and
// sends 100 MB of junk, one that sends junk instead of a login, one that logs in and sends nothing.
// None may crash the station or hold its queue: every queued frame reaches the server intact and
// on time.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "loopback.h"
#include "nsv_fixture.h"
#include "source_sink.h"
#include "temp_dir.h"

namespace tilpaxo::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

constexpr const char* kPassword = "badLiveS3cret";

double MsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// Sends up to `total` bytes of junk; the bytes the station took before it closed the connection.
size_t SendJunk(int fd, size_t total) {
  const std::string junk(1 << 16, '\x5A');
  size_t sent = 0;
  while (sent < total) {
    const ssize_t put = ::send(fd, junk.data(), std::min(junk.size(), total - sent), MSG_NOSIGNAL);
    if (put <= 0) break;
    sent += static_cast<size_t>(put);
  }
  return sent;
}

// Reads what the station says until it closes the connection; the time it did, if within `limit`.
std::optional<Clock::time_point> ReadUntilClosed(int fd, std::string& said, seconds limit) {
  const Clock::time_point deadline = Clock::now() + limit;
  char buffer[256];
  while (Clock::now() < deadline) {
    pollfd wait{fd, POLLIN, 0};
    if (::poll(&wait, 1, 20) <= 0) continue;
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) return Clock::now();
    said.append(buffer, static_cast<size_t>(got));
  }
  return std::nullopt;
}

TEST(LiveBadSourceE2eTest, JunkAndSilentSourcesNeitherCrashNorHoldTheQueue) {
  TempDir dir;
  SourceSink sink;
  ASSERT_GT(sink.Port(), 0);
  const int livePort = FreePortPair();
  ASSERT_GT(livePort, 0);
  WriteFile(dir.PathOf("password"), std::string(kPassword) + "\n");
  NsvFileSpec spec;
  spec.frameCount = 30 * 20;
  spec.sync.frameRate = 30;
  spec.videoBytes = 1000;
  const std::string clip = dir.PathOf("clip.nsv");
  const NsvFile fixture = WriteNsvFile(clip, spec);
  ChildProcess station(TILPAXO_EXE,
                       {{"--headless", "--port", std::to_string(sink.Port()), "--password-file",
                         dir.PathOf("password"), "--wait-for-live", "--live-port",
                         std::to_string(livePort), "--live-takeover", "--no-title", clip},
                        {{"TILPAXO_PASSWORD", std::nullopt}}});
  const Clock::time_point waitStart = Clock::now();
  while (sink.FramesSoFar() < 60 && Clock::now() - waitStart < seconds(15)) {
    std::this_thread::sleep_for(milliseconds(20));
  }
  ASSERT_GE(sink.FramesSoFar(), 60) << station.Stdout() << station.Stderr();
  const std::string login = std::string(kPassword) + "\r\r\nicy-name:bad\r\r\n\r\n";

  // 100 MB of junk after a good login: given up after its first megabyte.
  {
    const int fd = ConnectLoopback(livePort + 1);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(SendAll(fd, login));
    const size_t taken = SendJunk(fd, size_t{100} << 20);
    std::string said;
    EXPECT_TRUE(ReadUntilClosed(fd, said, seconds(10)).has_value());
    ::close(fd);
    EXPECT_EQ(said, "OK2\r\nicy-caps:11\r\n\r\n");
    EXPECT_LT(taken, size_t{100} << 20) << "the station read all of the junk";
  }
  // Junk instead of a login: refused once the login passes its limit.
  {
    const int fd = ConnectLoopback(livePort + 1);
    ASSERT_GE(fd, 0);
    SendJunk(fd, size_t{1} << 20);
    std::string said;
    EXPECT_TRUE(ReadUntilClosed(fd, said, seconds(10)).has_value());
    ::close(fd);
    EXPECT_EQ(said, "");
  }
  // Logged in, then silent: closed after about 5 s.
  {
    const int fd = ConnectLoopback(livePort + 1);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(SendAll(fd, login));
    const Clock::time_point since = Clock::now();
    std::string said;
    const std::optional<Clock::time_point> closed = ReadUntilClosed(fd, said, seconds(15));
    ::close(fd);
    ASSERT_TRUE(closed.has_value()) << "the silent source was never closed";
    const double silentMs = MsBetween(since, *closed);
    EXPECT_GE(silentMs, 4500.0);
    EXPECT_LE(silentMs, 8000.0);
  }

  const std::optional<int> exitCode = station.Wait(seconds(40));
  sink.Stop();
  ASSERT_TRUE(exitCode.has_value()) << "did not end after its queue";
  EXPECT_EQ(*exitCode, 0) << station.Stderr();
  const std::vector<std::string> messages = station.StdoutMessages();
  for (const char* line : {"live source ended: no NSV sync frame in its first 1048576 bytes",
                           "live source refused: its login is longer than 16384 bytes",
                           "live source ended: it sent no whole frame for 5 s"}) {
    EXPECT_EQ(std::count(messages.begin(), messages.end(), line), 1) << line << "\n"
                                                                     << station.Stdout();
  }
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "live source on the air"), 0);

  // Every queued frame arrived intact, none far behind its due time.
  ASSERT_EQ(sink.Arrivals().size(), fixture.frames.size());
  EXPECT_FALSE(sink.Damaged());
  EXPECT_TRUE(sink.Stream() == fixture.Concatenation());
  const double frameMs = 1000.0 / 30.0;
  double worstMs = 0;
  for (size_t k = 60; k < sink.Arrivals().size(); ++k) {
    const double dueMs = -1000.0 + static_cast<double>(k) * frameMs;
    worstMs = std::max(worstMs, MsBetween(sink.LoggedIn(), sink.Arrivals()[k]) - dueMs);
  }
  // A loaded machine delays a frame by tens of milliseconds; a station held by a live source
  // would fall behind by seconds.
  EXPECT_LT(worstMs, 500.0);
}

}  // namespace
}  // namespace tilpaxo::testing
