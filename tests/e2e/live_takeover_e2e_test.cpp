// Live takeover against a real icecast2: a station Tilpaxo streams a looped queue with
// --wait-for-live --live-takeover, a second Tilpaxo goes live through it for about ten seconds, and
// a listener must receive the queue's frames, then the live clip's from a sync frame on, then the
// queue's again from where it was, all of it decoding, with the titles following.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "icecast_server.h"
#include "icecast_status.h"
#include "loopback.h"
#include "nsv_fixture.h"
#include "nsv_parse.h"
#include "temp_dir.h"

namespace tilpaxo::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

constexpr const char* kPassword = "liveS3cretPw";

// Makes a clip with nsvmux from an ffmpeg test source; both clips share the format.
std::vector<uint8_t> MakeClip(const std::string& path, const std::string& video, int duration,
                              int frequency) {
  std::string out, err;
  const int code = RunToEnd(
      NSVMUX_EXE,
      {"--lavfi", "--duration", std::to_string(duration), "--size", "160x120", "--fps", "30",
       video + "=size=160x120:rate=30[out0];sine=frequency=" + std::to_string(frequency) +
           ":sample_rate=44100[out1]",
       path},
      out, err);
  EXPECT_EQ(code, 0) << err;
  return ReadFileBytes(path);
}

// Every frame of a clip by its bytes, with where it stands in the clip.
struct ClipIndex {
  std::map<std::string, std::vector<size_t>> at;
  std::vector<bool> sync;
};

ClipIndex IndexClip(const std::vector<uint8_t>& clip) {
  ClipIndex index;
  for (const FrameSeen& frame : ParseNsv(clip)) {
    const auto begin = clip.begin() + static_cast<ptrdiff_t>(frame.offset);
    index.at[std::string(begin, begin + static_cast<ptrdiff_t>(frame.size))].push_back(
        index.sync.size());
    index.sync.push_back(frame.sync);
  }
  return index;
}

bool WaitForTitle(int port, const std::string& want, seconds limit, std::string& last) {
  for (const Clock::time_point start = Clock::now(); Clock::now() - start < limit;) {
    last = MountTitle(port).value_or("(none)");
    if (last == want) return true;
    std::this_thread::sleep_for(milliseconds(100));
  }
  return false;
}

TEST(LiveTakeoverE2eTest, LiveTakesTheAirThroughTheStationAndTheQueueComesBack) {
  TempDir dir;
  const std::string queued = dir.PathOf("queue.nsv");
  const std::string live = dir.PathOf("live.nsv");
  const std::vector<uint8_t> queueClip = MakeClip(queued, "testsrc", 6, 440);
  const std::vector<uint8_t> liveClip = MakeClip(live, "testsrc2", 10, 880);
  const ClipIndex queueIndex = IndexClip(queueClip);
  const ClipIndex liveIndex = IndexClip(liveClip);
  ASSERT_GT(liveIndex.sync.size(), 250u);

  IcecastServer server(kPassword);
  std::string why;
  ASSERT_TRUE(server.Start(why)) << why;
  WriteFile(dir.PathOf("password"), std::string(kPassword) + "\n");
  const int livePort = FreePortPair();
  ASSERT_GT(livePort, 0);

  ChildProcess station(TILPAXO_EXE,
                       {{"--headless", "--port", std::to_string(server.Port()), "--password-file",
                         dir.PathOf("password"), "--wait-for-live", "--live-port",
                         std::to_string(livePort), "--live-takeover", "--loop", queued},
                        {{"TILPAXO_PASSWORD", std::nullopt}}});
  StreamListener listener;
  // A failed login's reason goes to standard error: both, so that a failure here says why.
  ASSERT_TRUE(ListenWhenMounted(listener, server.Port(), milliseconds(15000)))
      << station.Stdout() << station.Stderr();
  std::string title;
  EXPECT_TRUE(WaitForTitle(server.Port(), "queue", seconds(10), title)) << title;
  std::this_thread::sleep_for(seconds(2));

  // The presenter: another Tilpaxo, logging in to the station as it would to a server; its
  // title goes to the relay.
  ChildProcess presenter(TILPAXO_EXE, {{"--headless", "--port", std::to_string(livePort),
                                        "--password-file", dir.PathOf("password"), live},
                                       {{"TILPAXO_PASSWORD", std::nullopt}}});
  EXPECT_TRUE(WaitForTitle(server.Port(), "live", seconds(10), title))
      << title << "\n"
      << station.Stdout() << presenter.Stdout();
  const std::optional<int> presenterExit = presenter.Wait(seconds(30));
  ASSERT_TRUE(presenterExit.has_value());
  EXPECT_EQ(*presenterExit, 0) << presenter.Stdout() << presenter.Stderr();
  EXPECT_TRUE(WaitForTitle(server.Port(), "queue", seconds(10), title)) << title;
  std::this_thread::sleep_for(seconds(3));

  station.Signal(SIGTERM);
  const std::optional<int> stationExit = station.Wait(seconds(15));
  listener.Stop();
  ASSERT_TRUE(stationExit.has_value());
  EXPECT_EQ(*stationExit, 0) << station.Stderr();
  const std::vector<std::string> messages = station.StdoutMessages();
  for (const char* line : {"live source logged in", "live source on the air",
                           "live source ended: its connection ended",
                           "live source off the air, the queue goes on where it was"}) {
    EXPECT_EQ(std::count(messages.begin(), messages.end(), line), 1) << line << "\n"
                                                                     << station.Stdout();
  }

  // What the listener got, from its first sync frame: whole frames, each the queue's or the
  // live clip's.
  const std::vector<uint8_t> body = listener.Body();
  const std::string_view sync = "NSVs";
  const auto first = std::search(body.begin(), body.end(), sync.begin(), sync.end());
  ASSERT_NE(first, body.end());
  const std::vector<FrameSeen> frames = ParseNsv(body, static_cast<size_t>(first - body.begin()));
  ASSERT_GT(frames.size(), 400u);
  enum class From { Queue, Live };
  struct Seen {
    From from;
    std::vector<size_t> at;
  };
  std::vector<Seen> seen;
  for (const FrameSeen& frame : frames) {
    const auto begin = body.begin() + static_cast<ptrdiff_t>(frame.offset);
    const std::string bytes(begin, begin + static_cast<ptrdiff_t>(frame.size));
    if (auto q = queueIndex.at.find(bytes); q != queueIndex.at.end()) {
      seen.push_back({From::Queue, q->second});
    } else if (auto l = liveIndex.at.find(bytes); l != liveIndex.at.end()) {
      seen.push_back({From::Live, l->second});
    } else {
      FAIL() << "frame at " << frame.offset << " is neither clip's";
    }
  }
  // Queue, then one run of live, then queue.
  const auto liveBegin =
      std::find_if(seen.begin(), seen.end(), [](const Seen& s) { return s.from == From::Live; });
  ASSERT_NE(liveBegin, seen.end());
  ASSERT_NE(liveBegin, seen.begin()) << "no queue frame before live";
  const auto liveEnd =
      std::find_if(liveBegin, seen.end(), [](const Seen& s) { return s.from == From::Queue; });
  ASSERT_NE(liveEnd, seen.end()) << "the queue never came back";
  EXPECT_TRUE(std::none_of(liveEnd, seen.end(), [](const Seen& s) { return s.from == From::Live; }))
      << "live frames after the queue came back";

  // The live run is the clip's frames in order from its first, a sync frame, to its last.
  const size_t runLength = static_cast<size_t>(liveEnd - liveBegin);
  EXPECT_EQ(runLength, liveIndex.sync.size());
  for (size_t k = 0; k < runLength; ++k) {
    const std::vector<size_t>& at = (liveBegin + static_cast<ptrdiff_t>(k))->at;
    ASSERT_NE(std::find(at.begin(), at.end(), k), at.end())
        << "live frame " << k << " out of order";
  }
  EXPECT_TRUE(liveIndex.sync[0]);
  // The queue comes back with the frame after its last one before live (the file loops).
  const std::vector<size_t>& before = (liveBegin - 1)->at;
  const std::vector<size_t>& back = liveEnd->at;
  EXPECT_TRUE(std::any_of(before.begin(), before.end(),
                          [&](size_t k) {
                            return std::find(back.begin(), back.end(),
                                             (k + 1) % queueIndex.sync.size()) != back.end();
                          }))
      << "the queue came back at its frame " << back.front();

  // ffmpeg decodes all of it.
  const FrameSeen& last = frames.back();
  const std::vector<uint8_t> received(
      body.begin() + static_cast<ptrdiff_t>(frames.front().offset),
      body.begin() + static_cast<ptrdiff_t>(last.offset + last.size));
  const std::string receivedPath = dir.PathOf("received.nsv");
  WriteFile(receivedPath, std::string(received.begin(), received.end()));
  std::string out, err;
  ASSERT_EQ(
      RunToEnd("/usr/bin/ffmpeg",
               {"-nostdin", "-v", "error", "-i", receivedPath, "-f", "framecrc", "-"}, out, err),
      0)
      << err;
  std::istringstream errLines(err);
  for (std::string errLine; std::getline(errLines, errLine);) {
    // The note every NSV input ends with; the MP3 decoder missing the bit reservoir from before a
    // cut, at the start and at each switch.
    const bool harmless = errLine.ends_with("Operation not permitted") ||
                          errLine.find("Last message repeated") != std::string::npos ||
                          errLine.find("invalid new backstep") != std::string::npos;
    EXPECT_TRUE(harmless) << "ffmpeg: " << errLine;
  }
  size_t decodedVideo = 0;
  for (size_t at = 0; (at = out.find("\n0,", at)) != std::string::npos; ++at) ++decodedVideo;
  EXPECT_GT(decodedVideo * 10, frames.size() * 9)
      << decodedVideo << " video frames decoded of " << frames.size();
}

}  // namespace
}  // namespace tilpaxo::testing
