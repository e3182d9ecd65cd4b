// Tilpaxo --headless against a real icecast2 on loopback ports.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "icecast_server.h"
#include "loopback.h"
#include "nsv_fixture.h"

namespace tilpaxo::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

constexpr const char* kPassword = "e2eS3cretPw";

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class StreamingE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(server_.Start(why)) << why;
    WriteFile(dir_.PathOf("password"), std::string(kPassword) + "\n");
  }

  std::unique_ptr<ChildProcess> StartTilpaxo(std::vector<std::string> extra,
                                             const std::vector<std::string>& files) {
    std::vector<std::string> args{"--headless", "--port", std::to_string(server_.Port()),
                                  "--password-file", dir_.PathOf("password")};
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), files.begin(), files.end());
    return std::make_unique<ChildProcess>(
        TILPAXO_EXE, ChildProcess::Options{args, {{"TILPAXO_PASSWORD", std::nullopt}}});
  }

  void ExpectNoPasswordIn(const ChildProcess& tilpaxo) {
    EXPECT_FALSE(Contains(tilpaxo.Stdout(), kPassword));
    EXPECT_FALSE(Contains(tilpaxo.Stderr(), kPassword));
  }

  IcecastServer server_{kPassword};
  TempDir dir_;
};

TEST_F(StreamingE2eTest, ListenerGetsAnExactRunAtRealTimePaceAndSeesTheSecondTitle) {
  NsvFileSpec spec;
  spec.frameCount = 90;  // 3 s at 30 frames per second
  spec.sync.frameRate = 30;
  spec.videoBytes = 1000;
  spec.tag = 1;
  const std::string alpha = dir_.PathOf("alpha.nsv");
  const std::string bravo = dir_.PathOf("bravo.nsv");
  const NsvFile first = WriteNsvFile(alpha, spec);
  spec.tag = 2;
  spec.junkBefore = "junk before the first sync frame";
  const NsvFile second = WriteNsvFile(bravo, spec);

  NsvFile both = first;
  both.frames.insert(both.frames.end(), second.frames.begin(), second.frames.end());
  const std::vector<uint8_t> sent = both.Concatenation();
  const std::vector<size_t> frameEnds = both.FrameEnds();
  const double frameMs = 1000.0 / 30.0;

  const Clock::time_point spawned = Clock::now();
  auto tilpaxo = StartTilpaxo({}, {alpha, bravo});

  // The mount exists once the first stream bytes arrived.
  StreamListener listener;
  bool listening = false;
  while (!listening && Clock::now() - spawned < seconds(5)) {
    std::string head;
    listening = listener.Open(server_.Port(), "/stream", head);
    if (listening) {
      EXPECT_TRUE(Contains(head, "Content-Type: video/nsv")) << head;
      EXPECT_TRUE(Contains(head, "icy-name:Tilpaxo")) << head;
    } else {
      listener.Stop();
      std::this_thread::sleep_for(milliseconds(50));
    }
  }
  ASSERT_TRUE(listening) << tilpaxo->Stdout();

  // The second file's title, once its frames flow.
  bool titleSeen = false;
  ASSERT_TRUE(tilpaxo->WaitForStdoutLine(" opened " + bravo, seconds(10))) << tilpaxo->Stdout();
  const auto titleDeadline = Clock::now() + seconds(4);
  while (!titleSeen && Clock::now() < titleDeadline) {
    titleSeen =
        Contains(HttpGet(server_.Port(), "/status-json.xsl", seconds(2)), "\"title\":\"bravo\"");
    if (!titleSeen) std::this_thread::sleep_for(milliseconds(100));
  }
  EXPECT_TRUE(titleSeen);

  const std::optional<int> exitCode = tilpaxo->Wait(seconds(20));
  const double elapsedMs =
      std::chrono::duration<double, std::milli>(Clock::now() - spawned).count();
  ASSERT_TRUE(exitCode.has_value()) << "did not end after its queue";
  EXPECT_EQ(*exitCode, 0) << tilpaxo->Stderr();
  for (int i = 0; i < 50 && !listener.Ended(); ++i) std::this_thread::sleep_for(milliseconds(100));
  listener.Stop();

  // The log, line by line. The first title goes out only once the server has the source: before
  // the login icecast2 would refuse it.
  EXPECT_EQ(tilpaxo->StdoutMessages(),
            (std::vector<std::string>{"Frametime usec: 33333", "connecting...", "password sent",
                                      "headers sent", "connected to server, preparing to stream...",
                                      "title sent", alpha + " done", "trying to open " + bravo,
                                      "opened " + bravo, "title sent", bravo + " done",
                                      "disconnected from server, my master :)"}));
  EXPECT_TRUE(Contains(tilpaxo->Stderr(),
                       "http://127.0.0.1:" + std::to_string(server_.Port()) + "/stream"));
  ExpectNoPasswordIn(*tilpaxo);

  // An exact contiguous run of what was sent, most of it (the server drops the very start).
  const std::vector<uint8_t> body = listener.Body();
  ASSERT_GT(body.size(), sent.size() / 2) << "received " << body.size() << " of " << sent.size();
  const int64_t start = LocateRun(sent, body);
  ASSERT_GE(start, 0) << "the received bytes are not a run of the bytes sent";

  // Never ahead of the schedule: frame k is due k frame times after a start one second back.
  // The start happened after the spawn, so measuring from the spawn only loosens the bound.
  int earlyBlocks = 0;
  std::string firstEarly;
  for (const StreamListener::Block& block : listener.Blocks()) {
    const size_t lastByte = static_cast<size_t>(start) + block.bodyOffset + block.size - 1;
    const size_t frame = static_cast<size_t>(
        std::upper_bound(frameEnds.begin(), frameEnds.end(), lastByte) - frameEnds.begin());
    const double arrivedMs =
        std::chrono::duration<double, std::milli>(block.arrived - spawned).count();
    const double dueMs = -1000.0 + static_cast<double>(frame) * frameMs;
    if (arrivedMs < dueMs - 25.0) {
      if (earlyBlocks++ == 0) {
        firstEarly = "frame " + std::to_string(frame) + " arrived at " + std::to_string(arrivedMs) +
                     " ms, due at " + std::to_string(dueMs) + " ms";
      }
    }
  }
  EXPECT_EQ(earlyBlocks, 0) << firstEarly;
  // And not slower than real time: 180 frames less the one-second head start, plus slack.
  const double scheduleMs = 180 * frameMs - 1000.0;
  EXPECT_GE(elapsedMs, scheduleMs - 50.0);
  EXPECT_LE(elapsedMs, scheduleMs + 4000.0);
}

TEST_F(StreamingE2eTest, ServerKilledMidStreamGivesOneLostConnectionAndNoSpin) {
  NsvFileSpec spec;
  spec.frameCount = 60;
  const std::string clip = dir_.PathOf("clip.nsv");
  WriteNsvFile(clip, spec);
  auto tilpaxo = StartTilpaxo({"--loop"}, {clip});
  ASSERT_TRUE(
      tilpaxo->WaitForStdoutLine(" connected to server, preparing to stream...", seconds(10)))
      << tilpaxo->Stdout();
  std::this_thread::sleep_for(milliseconds(1500));

  server_.Kill();
  ASSERT_TRUE(tilpaxo->WaitForStdoutLine(" Lost connection to server", seconds(10)))
      << tilpaxo->Stdout();
  ASSERT_TRUE(tilpaxo->Running());

  // Idle afterwards: a spinning loop would burn most of a core in these seconds.
  const double cpuBefore = tilpaxo->CpuSeconds();
  std::this_thread::sleep_for(seconds(3));
  const double cpuUsed = tilpaxo->CpuSeconds() - cpuBefore;
  EXPECT_LT(cpuUsed, 0.3) << "CPU seconds used in 3 s after the loss";
  ASSERT_TRUE(tilpaxo->Running());

  tilpaxo->Signal(SIGTERM);
  const std::optional<int> exitCode = tilpaxo->Wait(seconds(10));
  ASSERT_TRUE(exitCode.has_value());
  EXPECT_EQ(*exitCode, 0);
  const std::vector<std::string> messages = tilpaxo->StdoutMessages();
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "Lost connection to server"), 1)
      << tilpaxo->Stdout();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(), "disconnected from server, my master :)");
  ExpectNoPasswordIn(*tilpaxo);
}

// Above 48 frames per second one frame per tick would fall behind (60 frames per second played at
// about 48.5): six seconds at 60 frames per second, less the one-second head start, take five.
TEST_F(StreamingE2eTest, SixtyFramesPerSecondKeepRealTime) {
  NsvFileSpec spec;
  spec.frameCount = 360;
  spec.sync.frameRate = 60;
  spec.videoBytes = 300;
  spec.syncEvery = 60;
  const std::string clip = dir_.PathOf("fast.nsv");
  WriteNsvFile(clip, spec);

  auto tilpaxo = StartTilpaxo({"--no-title"}, {clip});
  ASSERT_TRUE(
      tilpaxo->WaitForStdoutLine(" connected to server, preparing to stream...", seconds(10)))
      << tilpaxo->Stdout();
  const Clock::time_point started = Clock::now();
  const std::optional<int> exitCode = tilpaxo->Wait(seconds(20));
  const double elapsedMs =
      std::chrono::duration<double, std::milli>(Clock::now() - started).count();
  ASSERT_TRUE(exitCode.has_value());
  EXPECT_EQ(*exitCode, 0) << tilpaxo->Stderr();
  EXPECT_EQ(tilpaxo->CountStdoutLinesEndingWith(clip + " done"), 1);
  // A frame is never sent before it is due; slack for a loaded machine, well short of the 7.4 s
  // that one frame per tick takes.
  EXPECT_GE(elapsedMs, 5000.0 - 100.0);
  EXPECT_LE(elapsedMs, 6300.0);
}

// SIGINT, SIGTERM and SIGHUP each stop a run cleanly: the stop line, exit 0.
TEST_F(StreamingE2eTest, StopSignalsDuringARunStopCleanly) {
  NsvFileSpec spec;
  spec.frameCount = 60;
  const std::string clip = dir_.PathOf("clip.nsv");
  WriteNsvFile(clip, spec);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    auto tilpaxo = StartTilpaxo({"--loop", "--no-title"}, {clip});
    ASSERT_TRUE(
        tilpaxo->WaitForStdoutLine(" connected to server, preparing to stream...", seconds(10)))
        << tilpaxo->Stdout();
    std::this_thread::sleep_for(milliseconds(500));
    tilpaxo->Signal(signal);
    const std::optional<int> exitCode = tilpaxo->Wait(seconds(10));
    ASSERT_TRUE(exitCode.has_value());
    EXPECT_EQ(*exitCode, 0);
    const std::vector<std::string> messages = tilpaxo->StdoutMessages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "title sent"), 0);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "disconnected from server, my master :)");
  }
}

// A log on a pipe whose reader goes away ("Tilpaxo ... | head -1") does not end the station: the
// queue is streamed to its end, and standard error says once that the log is gone.
TEST_F(StreamingE2eTest, ClosedLogPipeDoesNotStopTheStream) {
  NsvFileSpec spec;
  spec.frameCount = 60;
  spec.tag = 1;
  const std::string first = dir_.PathOf("first.nsv");
  const std::string second = dir_.PathOf("second.nsv");
  WriteNsvFile(first, spec);
  spec.tag = 2;
  WriteNsvFile(second, spec);
  const Clock::time_point spawned = Clock::now();
  ChildProcess pipeline("/bin/bash",
                        {{"-c", "\"$0\" \"$@\" | head -n 1 >/dev/null; exit ${PIPESTATUS[0]}",
                          TILPAXO_EXE, "--headless", "--port", std::to_string(server_.Port()),
                          "--password-file", dir_.PathOf("password"), first, second},
                         {{"TILPAXO_PASSWORD", std::nullopt}}});
  const std::optional<int> exitCode = pipeline.Wait(seconds(30));
  const double elapsedMs =
      std::chrono::duration<double, std::milli>(Clock::now() - spawned).count();
  ASSERT_TRUE(exitCode.has_value());
  EXPECT_EQ(*exitCode, 0) << pipeline.Stderr();  // not 141, killed by SIGPIPE
  const std::string err = pipeline.Stderr();
  const std::string note = "the log cannot be written to standard output (Broken pipe)";
  EXPECT_NE(err.find(note), std::string::npos) << err;
  EXPECT_EQ(err.find(note), err.rfind(note)) << "said more than once: " << err;
  // Both files went out at their pace: 120 frames at 25 per second less the head start.
  EXPECT_GE(elapsedMs, 3800.0 - 100.0);
}

}  // namespace
}  // namespace tilpaxo::testing
