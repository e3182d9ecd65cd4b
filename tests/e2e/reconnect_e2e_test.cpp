// Tilpaxo --headless against a real icecast2 that goes away and comes back: the queue timer's
// watchdog, the stream going on after a new login, a long outage, and auto-add from a directory.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "headless_run.h"
#include "icecast_server.h"
#include "loopback.h"
#include "nsv_fixture.h"
#include "wait_until.h"

namespace tilpaxo::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

constexpr const char* kPassword = "rec0nnectPw";
constexpr int kFramesPerSecond = 30;
constexpr int kQueueTimerSeconds = 5;
const char* const kConnected = "connected to server, preparing to stream...";
const char* const kLost = "Lost connection to server";

// One line of Tilpaxo's log: the time of day in seconds (1 s resolution) and the message.
struct LogLine {
  int second = -1;  // -1 when the line does not start with H:MM:SS
  std::string message;
};

std::vector<LogLine> LogLines(const ChildProcess& tilpaxo) {
  std::vector<LogLine> lines;
  for (const std::string& text : tilpaxo.StdoutLines()) {
    LogLine line;
    const size_t blank = text.find(' ');
    line.message = blank == std::string::npos ? text : text.substr(blank + 1);
    int hours = 0;
    int minutes = 0;
    int secs = 0;
    char colon1 = 0;
    char colon2 = 0;
    std::istringstream time(text.substr(0, blank));
    if (time >> hours >> colon1 >> minutes >> colon2 >> secs && colon1 == ':' && colon2 == ':') {
      line.second = hours * 3600 + minutes * 60 + secs;
    }
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> Messages(const std::vector<LogLine>& lines) {
  std::vector<std::string> messages;
  for (const LogLine& line : lines) messages.push_back(line.message);
  return messages;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.rfind(prefix, 0) == 0;
}

// Seconds from one log time to a later one, across midnight.
int SecondsBetween(int earlier, int later) {
  const int difference = later - earlier;
  return difference < 0 ? difference + 24 * 3600 : difference;
}

// Small frames at 30 per second, so that a long file stays small.
NsvFileSpec SmallFrames(int frames, uint32_t tag) {
  NsvFileSpec spec;
  spec.frameCount = frames;
  spec.sync.frameRate = kFramesPerSecond;
  spec.videoBytes = 300;
  spec.syncEvery = kFramesPerSecond;
  spec.tag = tag;
  return spec;
}

class ReconnectE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(server_.Start(why)) << why;
    WriteFile(dir_.PathOf("password"), std::string(kPassword) + "\n");
  }

  std::unique_ptr<ChildProcess> StartTilpaxo(const std::vector<std::string>& options) {
    return StartHeadless(server_.Port(), dir_.PathOf("password"), options);
  }

  IcecastServer server_{kPassword};
  TempDir dir_;
};

TEST_F(ReconnectE2eTest, ServerBackAfterSevenSecondsGetsTheNextFramesOfTheSameFile) {
  const std::string clip = dir_.PathOf("long.nsv");
  const NsvFile fixture = WriteNsvFile(clip, SmallFrames(45 * kFramesPerSecond, 7));
  const std::vector<uint8_t> sent = fixture.Concatenation();
  const std::vector<size_t> frameEnds = fixture.FrameEnds();

  auto tilpaxo = StartTilpaxo({clip});
  ASSERT_TRUE(tilpaxo->WaitForStdoutLine(kConnected, seconds(10))) << tilpaxo->Stdout();

  // What a listener hears before the server goes away.
  StreamListener before;
  ASSERT_TRUE(ListenWhenMounted(before, server_.Port(), seconds(5))) << tilpaxo->Stdout();
  std::this_thread::sleep_for(seconds(3));
  server_.Kill();
  const Clock::time_point killed = Clock::now();
  WaitUntil([&] { return before.Ended(); }, seconds(2));
  before.Stop();
  const std::vector<uint8_t> heardBefore = before.Body();
  ASSERT_FALSE(heardBefore.empty());
  const int64_t startBefore = LocateRun(sent, heardBefore);
  ASSERT_GE(startBefore, 0) << "the listener's bytes before the kill are not a run of the file";
  const size_t endBefore = static_cast<size_t>(startBefore) + heardBefore.size();

  ASSERT_TRUE(tilpaxo->WaitForStdoutLine(kLost, seconds(10))) << tilpaxo->Stdout();
  std::this_thread::sleep_until(killed + seconds(7));
  std::string why;
  ASSERT_TRUE(server_.Restart(why)) << why;

  // The watchdog's next run logs in again: within one queue-timer period, plus slack.
  ASSERT_TRUE(WaitUntil([&] { return tilpaxo->CountStdoutLinesEndingWith(" headers sent") >= 2; },
                        seconds(kQueueTimerSeconds + 5)))
      << tilpaxo->Stdout();
  StreamListener after;
  ASSERT_TRUE(ListenWhenMounted(after, server_.Port(), seconds(5))) << tilpaxo->Stdout();
  // The frame reached after one and after four seconds of listening: the pace after the login.
  std::this_thread::sleep_for(seconds(1));
  const size_t heardAtOne = after.Body().size();
  std::this_thread::sleep_for(seconds(3));
  const size_t heardAtFour = after.Body().size();
  after.Stop();
  ASSERT_TRUE(tilpaxo->Running()) << tilpaxo->Stderr();

  // Same file, contiguous (a frame sent twice would break the run), and after what was heard.
  const std::vector<uint8_t> heardAfter = after.Body();
  ASSERT_GT(heardAfter.size(), 1400u);
  const int64_t startAfter = LocateRun(sent, heardAfter);
  ASSERT_GE(startAfter, 0) << "after the new login the listener's bytes are not a run of the file";
  const size_t firstFrameBefore = FrameAt(frameEnds, static_cast<size_t>(startBefore));
  const size_t lastFrameBefore = FrameAt(frameEnds, endBefore - 1);
  const size_t firstFrameAfter = FrameAt(frameEnds, static_cast<size_t>(startAfter));
  EXPECT_GE(static_cast<size_t>(startAfter), endBefore)
      << "heard again after the new login: frame " << firstFrameAfter << ", last heard before "
      << lastFrameBefore;
  // The next frames, not a later part of the file: only what was in flight at the kill and what
  // the server drops after a login lie between (well under two seconds of frames).
  EXPECT_LT(firstFrameAfter, lastFrameBefore + 2 * kFramesPerSecond)
      << "skipped from frame " << lastFrameBefore << " to " << firstFrameAfter;
  // Back at the frame rate: the schedule restarted rather than catching up the outage.
  const size_t paceFrames = FrameAt(frameEnds, static_cast<size_t>(startAfter) + heardAtFour - 1) -
                            FrameAt(frameEnds, static_cast<size_t>(startAfter) + heardAtOne - 1);
  EXPECT_GE(paceFrames, 3 * kFramesPerSecond - 20);
  EXPECT_LE(paceFrames, 3 * kFramesPerSecond + 20);
  std::cout << "heard frames " << firstFrameBefore << ".." << lastFrameBefore
            << " before the kill, from frame " << firstFrameAfter << " after the new login, "
            << paceFrames << " frames in 3 s" << std::endl;

  ExpectPromptStop(*tilpaxo, seconds(2));

  // The log: one loss, then only failed logins every queue-timer period, then the new login.
  const std::vector<LogLine> lines = LogLines(*tilpaxo);
  const std::vector<std::string> messages = Messages(lines);
  ASSERT_EQ(std::count(messages.begin(), messages.end(), kLost), 1) << tilpaxo->Stdout();
  const size_t lost =
      static_cast<size_t>(std::find(messages.begin(), messages.end(), kLost) - messages.begin());
  EXPECT_EQ(std::find(messages.begin(), messages.end(), clip + " done"), messages.end());
  EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                          [](const std::string& m) { return StartsWith(m, "trying to open"); }),
            0);
  size_t next = lost + 1;
  std::vector<int> attempts;
  while (next < lines.size() && lines[next].message == "SNAFU") {
    attempts.push_back(lines[next++].second);
  }
  ASSERT_LT(next + 2, lines.size()) << tilpaxo->Stdout();
  EXPECT_EQ(messages[next], "connecting...");
  EXPECT_EQ(messages[next + 1], "password sent");
  EXPECT_EQ(messages[next + 2], "headers sent");
  attempts.push_back(lines[next].second);
  // Down for 7 s plus the server's start-up: one to three failed logins before the new one.
  EXPECT_GE(attempts.size(), 2u) << tilpaxo->Stdout();
  EXPECT_LE(attempts.size(), 4u) << tilpaxo->Stdout();
  ASSERT_GE(lines[lost].second, 0) << tilpaxo->Stdout();
  EXPECT_LE(SecondsBetween(lines[lost].second, attempts.front()), kQueueTimerSeconds + 1);
  std::ostringstream spacing;
  for (size_t i = 1; i < attempts.size(); ++i) {
    ASSERT_GE(attempts[i], 0) << tilpaxo->Stdout();
    const int gap = SecondsBetween(attempts[i - 1], attempts[i]);
    spacing << gap << " ";
    EXPECT_GE(gap, kQueueTimerSeconds - 1) << tilpaxo->Stdout();
    EXPECT_LE(gap, kQueueTimerSeconds + 1) << tilpaxo->Stdout();
  }
  std::cout << attempts.size() - 1 << " failed logins, spacing in s: " << spacing.str()
            << std::endl;
}

TEST_F(ReconnectE2eTest, ServerDownForAMinuteLeavesTheProgramIdleWithFlatMemory) {
  const std::string clip = dir_.PathOf("clip.nsv");
  WriteNsvFile(clip, SmallFrames(10 * kFramesPerSecond, 8));
  auto tilpaxo = StartTilpaxo({clip});
  ASSERT_TRUE(tilpaxo->WaitForStdoutLine(kConnected, seconds(10))) << tilpaxo->Stdout();
  std::this_thread::sleep_for(seconds(1));
  server_.Kill();
  ASSERT_TRUE(tilpaxo->WaitForStdoutLine(kLost, seconds(10))) << tilpaxo->Stdout();

  struct Sample {
    double at;  // seconds since the loss
    long rssKib;
  };
  const Clock::time_point lost = Clock::now();
  const double cpuAtLoss = tilpaxo->CpuSeconds();
  std::vector<Sample> samples;
  while (Clock::now() - lost < seconds(60)) {
    std::this_thread::sleep_for(seconds(3));
    ASSERT_TRUE(tilpaxo->Running()) << tilpaxo->Stderr();
    samples.push_back(
        {std::chrono::duration<double>(Clock::now() - lost).count(), tilpaxo->ResidentKib()});
  }
  const double cpuUsed = tilpaxo->CpuSeconds() - cpuAtLoss;
  const double elapsed = std::chrono::duration<double>(Clock::now() - lost).count();

  std::ostringstream figures;
  for (const Sample& sample : samples) figures << sample.rssKib << " ";
  std::cout << "VmRSS KiB every 3 s: " << figures.str() << "; CPU " << cpuUsed << " s in "
            << elapsed << " s" << std::endl;

  // Flat after the first ten seconds.
  const auto settled = std::find_if(samples.begin(), samples.end(),
                                    [](const Sample& sample) { return sample.at >= 10.0; });
  ASSERT_NE(settled, samples.end());
  ASSERT_GT(settled->rssKib, 0);
  EXPECT_LE(samples.back().rssKib, settled->rssKib + 1024) << figures.str();
  // Waiting, not spinning.
  EXPECT_LT(cpuUsed, 0.05 * elapsed);

  // And still trying, once per queue-timer period.
  const std::vector<std::string> messages = Messages(LogLines(*tilpaxo));
  const auto loss = std::find(messages.begin(), messages.end(), kLost);
  const auto failedLogins = std::count(loss, messages.end(), "SNAFU");
  EXPECT_GE(failedLogins, 60 / kQueueTimerSeconds - 2) << tilpaxo->Stdout();
  EXPECT_LE(failedLogins, 60 / kQueueTimerSeconds + 2) << tilpaxo->Stdout();

  ExpectPromptStop(*tilpaxo, seconds(2));
  EXPECT_EQ(std::count(messages.begin(), messages.end(), kLost), 1);
}

TEST_F(ReconnectE2eTest, AutoAddTopsUpTheQueueFromTheDirectoryAndStreamingGoesOn) {
  const std::string pool = dir_.PathOf("pool");
  std::filesystem::create_directory(pool);
  std::map<std::string, NsvFile> fixtures;
  uint32_t tag = 20;
  for (const char* name : {"alpha.nsv", "bravo.nsv", "charlie.nsv"}) {
    const std::string path = pool + "/" + name;
    fixtures[path] = WriteNsvFile(path, SmallFrames(45, tag++));
  }
  WriteFile(pool + "/notes.txt", "not a clip\n");

  auto tilpaxo = StartTilpaxo({"--auto-add", pool});
  ASSERT_TRUE(tilpaxo->WaitForStdoutLine(kConnected, seconds(10))) << tilpaxo->Stdout();
  StreamListener listener;
  ASSERT_TRUE(ListenWhenMounted(listener, server_.Port(), seconds(5))) << tilpaxo->Stdout();

  // The first pick plays at the start; the queue timer adds one more every period after it.
  auto opened = [&] {
    std::vector<std::string> paths;
    for (const std::string& message : Messages(LogLines(*tilpaxo))) {
      if (StartsWith(message, "opened ")) paths.push_back(message.substr(7));
    }
    return paths;
  };
  ASSERT_TRUE(WaitUntil(
      [&] { return opened().size() >= 2 && tilpaxo->CountStdoutLinesEndingWith(" done") >= 3; },
      seconds(4 * kQueueTimerSeconds)))
      << tilpaxo->Stdout();
  // The server passes data on in blocks: give the last one time to arrive.
  std::this_thread::sleep_for(milliseconds(500));
  listener.Stop();
  ExpectPromptStop(*tilpaxo, seconds(2));

  // Which files played, in order: the first is only named by its " done" line.
  const std::vector<std::string> messages = Messages(LogLines(*tilpaxo));
  std::vector<std::string> played;
  for (size_t i = 0; i < messages.size(); ++i) {
    const std::string& message = messages[i];
    if (played.empty() && message.size() > 5 && message.ends_with(" done")) {
      played.push_back(message.substr(0, message.size() - 5));
    }
    if (StartsWith(message, "trying to open ")) {
      const std::string path = message.substr(15);
      ASSERT_LT(i + 1, messages.size());
      EXPECT_EQ(messages[i + 1], "opened " + path);
      played.push_back(path);
    }
  }
  ASSERT_GE(played.size(), 3u) << tilpaxo->Stdout();
  NsvFile streamed;
  for (const std::string& path : played) {
    ASSERT_EQ(fixtures.count(path), 1u) << "not a clip of the directory: " << path;
    const NsvFile& clip = fixtures.at(path);
    streamed.frames.insert(streamed.frames.end(), clip.frames.begin(), clip.frames.end());
  }

  // The listener heard a run of those files in that order, reaching well into the third.
  const std::vector<uint8_t> sent = streamed.Concatenation();
  const std::vector<uint8_t> heard = listener.Body();
  const int64_t start = LocateRun(sent, heard);
  ASSERT_GE(start, 0) << "the listener's bytes are not a run of the files played";
  const std::vector<size_t> frameEnds = streamed.FrameEnds();
  const size_t lastFrame = FrameAt(frameEnds, static_cast<size_t>(start) + heard.size() - 1);
  EXPECT_GE(lastFrame, 2 * 45 + 30) << "heard up to frame " << lastFrame;
}

TEST_F(ReconnectE2eTest, AutoAddDirectoryRemovedDuringARunOnlyStopsTheAdding) {
  const std::string pool = dir_.PathOf("pool");
  std::filesystem::create_directory(pool);
  const std::string solo = pool + "/solo.nsv";
  WriteNsvFile(solo, SmallFrames(2 * kFramesPerSecond, 30));

  auto tilpaxo = StartTilpaxo({"--auto-add", pool});
  ASSERT_TRUE(tilpaxo->WaitForStdoutLine(kConnected, seconds(10))) << tilpaxo->Stdout();
  const Clock::time_point started = Clock::now();
  // The open file stays readable; the picker's directory (the current one) is gone.
  std::filesystem::remove_all(pool);
  ASSERT_TRUE(tilpaxo->WaitForStdoutLine(solo + " done", seconds(10))) << tilpaxo->Stdout();

  // Two runs of the queue timer find nothing to add; the run waits for more.
  std::this_thread::sleep_until(started + seconds(2 * kQueueTimerSeconds + 1));
  ASSERT_TRUE(tilpaxo->Running()) << tilpaxo->Stdout() << tilpaxo->Stderr();
  ExpectPromptStop(*tilpaxo, seconds(2));
  const std::vector<std::string> messages = Messages(LogLines(*tilpaxo));
  EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                          [](const std::string& m) { return StartsWith(m, "trying to open"); }),
            0)
      << tilpaxo->Stdout();
  EXPECT_EQ(std::count(messages.begin(), messages.end(), kLost), 0) << tilpaxo->Stdout();
}

}  // namespace
}  // namespace tilpaxo::testing
