#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "net/live_feed.h"
#include "nsv/nsv_frame_build.h"

namespace tilpaxo::testing {
namespace {

// A live source in memory: the frames it has made whole so far.
struct FakeLiveFeed : LiveFeed {
  uint64_t LiveSession() const override { return session; }
  NsvFrame* NextLiveFrame() override { return frames.empty() ? nullptr : &frames.front(); }
  void PopLiveFrame() override { frames.pop_front(); }
  size_t LiveFramesWaiting() const override { return frames.size(); }
  void CheckSilence() override { ++silenceChecks; }
  void RefuseLive(const std::string& why) override {
    refusals.push_back(why);
    session = 0;
    frames.clear();
  }

  void Add(const Bytes& frame) { frames.push_back({frame, IsNsvSyncFrame(frame)}); }

  uint64_t session = 0;
  std::deque<NsvFrame> frames;
  std::vector<std::string> refusals;
  int silenceChecks = 0;
};

class LiveTakeoverTest : public EngineTest {
 protected:
  void SetUp() override {
    NsvFileSpec spec;
    spec.frameCount = 20;
    spec.syncEvery = 4;  // sync frames at 0, 4, 8, ...
    queued = Nsv("queued.nsv", spec);
    Queue({queued});
    engine.SetLiveFeed(&feed);
    StartRun();
    clock.Advance(1000);  // behind the schedule, but less than its restart: a frame every tick
  }

  // Ticks until `count` frames in all have been written (at most 20 ticks).
  void TickUntilFrames(size_t count) {
    for (int i = 0; i < 20 && link.frames.size() < count; ++i) Tick();
  }

  const std::vector<Bytes>& Q() { return framesOf[queued]; }
  // Live frames of the stream's format, a sync frame first.
  static std::vector<Bytes> LiveFrames(int count) {
    std::vector<Bytes> frames;
    for (int i = 0; i < count; ++i) {
      frames.push_back(i % 3 == 0 ? SyncFrame(XvidSync(), 90 + i, 3) : NonSyncFrame(60 + i, 2));
    }
    return frames;
  }
  void GoLive(const std::vector<Bytes>& frames, uint64_t session = 1) {
    feed.session = session;
    for (const Bytes& frame : frames) feed.Add(frame);
  }

  std::string queued;
  FakeLiveFeed feed;
};

TEST_F(LiveTakeoverTest, LiveTakesTheAirAndTheQueueComesBackWhereItWas) {
  Tick();
  Tick();
  Tick();  // queue frames 0, 1, 2
  const std::vector<Bytes> live = LiveFrames(5);
  GoLive(live);
  Tick();
  ASSERT_TRUE(engine.LiveOnAir());
  EXPECT_EQ(window.LogMessages().back(), "live source on the air");
  for (int i = 0; i < 10; ++i) Tick();  // the queue's reader stands still meanwhile

  feed.session = 0;  // the source went
  clock.Advance(7000);
  const uint32_t backAt = clock.now + 20;
  Tick();
  EXPECT_FALSE(engine.LiveOnAir());
  EXPECT_EQ(window.LogMessages().back(), "live source off the air, the queue goes on where it was");
  EXPECT_EQ(engine.StartTick(), backAt);  // a fresh schedule, not one seven seconds behind
  TickUntilFrames(3 + live.size() + 2);

  // Queue frame 3, not a sync frame, is the one it would have played.
  std::vector<Bytes> expected{Q()[0], Q()[1], Q()[2]};
  expected.insert(expected.end(), live.begin(), live.end());
  expected.push_back(Q()[3]);
  expected.push_back(Q()[4]);
  EXPECT_EQ(link.frames, expected);
}

// A file with one sync frame, its first: coming back from live goes on with its rest, and with
// Loop on does not start it again.
TEST_F(LiveTakeoverTest, ReturnIntoAFileWithOneSyncFrameGoesOnWithItsRest) {
  for (const bool loop : {false, true}) {
    SCOPED_TRACE(loop ? "loop" : "no loop");
    const std::string one = Nsv("one.nsv", {.frameCount = 10});
    window.queue = {one};
    window.Check(CheckBox::Loop, loop);
    engine.STOPstreaming1Click();
    feed.frames.clear();
    feed.session = 0;
    link.frames.clear();
    StartRun();
    clock.Advance(1000);
    Tick();
    Tick();
    GoLive(LiveFrames(2), 7);
    for (int i = 0; i < 4; ++i) Tick();
    feed.session = 0;
    for (int i = 0; i < 30; ++i) Tick();
    const std::vector<Bytes>& frames = framesOf[one];
    std::vector<Bytes> expected{frames[0], frames[1]};
    const std::vector<Bytes> live = LiveFrames(2);
    expected.insert(expected.end(), live.begin(), live.end());
    expected.insert(expected.end(), frames.begin() + 2, frames.end());
    ASSERT_GE(link.frames.size(), expected.size());
    link.frames.resize(expected.size());
    EXPECT_EQ(link.frames, expected);
  }
}

TEST_F(LiveTakeoverTest, SourceOfAnotherFormatIsRefusedAndTheQueuePlaysOn) {
  Tick();
  NsvSyncFields other = XvidSync();
  other.width = 352;
  GoLive({SyncFrame(other, 90, 3), NonSyncFrame(60, 2)});
  Tick();
  EXPECT_FALSE(engine.LiveOnAir());
  ASSERT_EQ(feed.refusals.size(), 1u);
  EXPECT_EQ(feed.refusals[0], "its picture size 352x240 differs from the stream's 320x240");
  Tick();
  EXPECT_EQ(link.frames, (std::vector<Bytes>{Q()[0], Q()[1], Q()[2]}));
}

TEST_F(LiveTakeoverTest, SubtitleTypedDuringLiveGoesIntoALiveFrame) {
  Tick();
  std::vector<Bytes> live = LiveFrames(3);
  live[1] = NonSyncFrame(40, 2, {{"AUXA", Pattern(6, 1)}});  // carries a chunk: passed by
  GoLive(live);
  engine.Reader().Subtitle = PendingSubtitle("lt", "labas", 200);
  for (int i = 0; i < 5; ++i) Tick();  // a live frame every other tick

  TSUBT expectedSubtitle = PendingSubtitle("lt", "labas", 200);
  Bytes spliced;
  ASSERT_TRUE(SpliceSubtitleInto(live[0], expectedSubtitle, spliced));
  EXPECT_EQ(link.frames, (std::vector<Bytes>{Q()[0], spliced, live[1], live[2]}));
  EXPECT_FALSE(engine.Reader().Subtitle.Pending);
}

TEST_F(LiveTakeoverTest, SubtitlePendingAtTheSwitchBackGoesIntoTheNextQueueFrame) {
  Tick();
  Tick();  // queue frames 0, 1
  GoLive(LiveFrames(1));
  Tick();
  feed.session = 0;
  engine.Reader().Subtitle = PendingSubtitle("en", "back", 100);
  TickUntilFrames(4);
  TSUBT expectedSubtitle = PendingSubtitle("en", "back", 100);
  Bytes spliced;
  ASSERT_TRUE(SpliceSubtitleInto(Q()[2], expectedSubtitle, spliced));
  EXPECT_EQ(link.frames.back(), spliced);
}

// Live frames go out at the stream's frame rate (25 per second here), however fast they arrive.
TEST_F(LiveTakeoverTest, LiveFramesArePacedByTheFrameRate) {
  const std::vector<Bytes> live = LiveFrames(30);
  GoLive(live);
  Tick();  // the live schedule starts here: its first frame is due at once
  for (int i = 0; i < 20; ++i) Tick();  // 400 ms: ten more frames
  EXPECT_EQ(link.frames, std::vector<Bytes>(live.begin(), live.begin() + 11));
  EXPECT_GT(feed.silenceChecks, 0);
}

// A source far ahead of its frame rate: what waits beyond 2 s of frames is dropped, the air goes
// on at the next sync frame, and the operator is told once.
TEST_F(LiveTakeoverTest, LiveFramesMoreThanTwoSecondsBehindAreDropped) {
  const std::vector<Bytes> live = LiveFrames(100);  // 4 s at 25 per second; sync every 3rd
  GoLive(live);
  Tick();
  // 51 frames (2 s and the one due) are kept: from 49, whose first sync frame is 51.
  ASSERT_EQ(link.frames.size(), 1u);
  EXPECT_EQ(link.frames[0], live[51]);
  for (const Bytes& frame : LiveFrames(100)) feed.Add(frame);
  for (int i = 0; i < 4; ++i) Tick();
  const std::vector<std::string> lines = window.LogMessages();
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "live source: frames more than 2 s behind dropped, the air goes on at its "
                       "next sync frame"),
            1);
}

// A source that switches format at a later sync frame is ended there with the reason, and the
// queue takes the air back.
TEST_F(LiveTakeoverTest, FormatChangeAtALaterSyncFrameEndsTheSource) {
  Tick();
  NsvSyncFields h264 = XvidSync();
  h264.videoFourcc = "H264";
  const std::vector<Bytes> live{SyncFrame(XvidSync(), 90, 3), NonSyncFrame(60, 2),
                                SyncFrame(h264, 90, 3), NonSyncFrame(61, 2)};
  GoLive(live);
  for (int i = 0; i < 8; ++i) Tick();
  ASSERT_EQ(feed.refusals.size(), 1u);
  EXPECT_EQ(feed.refusals[0], "its video format \"H264\" differs from the stream's \"XVID\"");
  EXPECT_FALSE(engine.LiveOnAir());
  ASSERT_GE(link.frames.size(), 5u);
  EXPECT_EQ(std::vector<Bytes>(link.frames.begin(), link.frames.begin() + 5),
            (std::vector<Bytes>{Q()[0], live[0], live[1], Q()[1], Q()[2]}));
}

// STOP during live leaves the source's frames waiting; the next start must not take a non-sync
// frame (here one of 7 bytes, shorter than a sync header) for a sync frame. Live takes the air
// only at a checked sync frame.
TEST_F(LiveTakeoverTest, NewStartAfterStopDuringLiveWaitsForASyncFrame) {
  GoLive(LiveFrames(2));
  Tick();
  ASSERT_TRUE(engine.LiveOnAir());
  engine.STOPstreaming1Click();
  feed.frames.clear();
  feed.Add(NonSyncFrame(0, 0));  // 7 bytes
  ASSERT_EQ(feed.frames.front().bytes.size(), 7u);
  const std::string next = Nsv("next.nsv");
  Queue({next});
  StartRun();
  link.frames.clear();
  Tick();
  EXPECT_FALSE(engine.LiveOnAir());
  EXPECT_TRUE(feed.refusals.empty());
  EXPECT_EQ(link.frames, std::vector<Bytes>{framesOf[next][0]});

  const Bytes sync = SyncFrame(XvidSync(), 90, 3);
  feed.Add(NonSyncFrame(1, 0));
  feed.Add(sync);
  Tick();
  EXPECT_TRUE(engine.LiveOnAir());
  EXPECT_EQ(link.frames.back(), sync);
  EXPECT_TRUE(feed.frames.empty());
}

// A drop while live: the live frames wait for the new login, which begins at a sync frame.
TEST_F(LiveTakeoverTest, LostConnectionDuringLiveResumesAtASyncFrame) {
  Tick();
  Tick();                                         // queue frames 0, 1
  const std::vector<Bytes> live = LiveFrames(6);  // sync frames 0 and 3
  GoLive(live);
  Tick();
  link.onWrite = [this](const std::vector<uint8_t>&) {
    link.onWrite = nullptr;
    throw SourceWriteError("reset");
  };
  Tick(40);
  EXPECT_FALSE(TimerOn(WindowTimer::StreamTimer));
  EXPECT_EQ(window.LogMessages().back(), "Lost connection to server");
  EXPECT_FALSE(link.connected);
  ASSERT_EQ(feed.frames.size(), 4u);  // the frame whose write failed is lost, as the queue's
  // The watchdog logs in again: live goes on at its next sync frame.
  link.connected = true;
  engine.SourceLoggedIn();
  window.SetTimerEnabled(WindowTimer::StreamTimer, true);
  for (int i = 0; i < 10; ++i) Tick();
  EXPECT_TRUE(engine.LiveOnAir());
  EXPECT_TRUE(feed.frames.empty());

  // Back from live the queue goes on where it was: the connection has had its sync frame.
  feed.session = 0;
  TickUntilFrames(9);
  EXPECT_EQ(link.frames, (std::vector<Bytes>{Q()[0], Q()[1], live[0], live[3], live[4], live[5],
                                             Q()[2], Q()[3], Q()[4]}));
}

TEST_F(LiveTakeoverTest, WithoutARunOrWithoutTheOptionNothingIsTaken) {
  engine.SetLiveFeed(nullptr);
  GoLive(LiveFrames(3));
  Tick();
  EXPECT_FALSE(engine.LiveOnAir());
  EXPECT_EQ(feed.frames.size(), 3u);
  EXPECT_EQ(link.frames, std::vector<Bytes>{Q()[0]});

  engine.SetLiveFeed(&feed);
  engine.STOPstreaming1Click();
  Tick();
  EXPECT_EQ(feed.frames.size(), 3u);
  EXPECT_TRUE(feed.refusals.empty());
}

TEST_F(LiveTakeoverTest, OptionTurnedOffDuringLiveHandsTheAirBack) {
  Tick();
  GoLive(LiveFrames(2));
  Tick();
  ASSERT_TRUE(engine.LiveOnAir());
  engine.SetLiveFeed(nullptr);
  EXPECT_FALSE(engine.LiveOnAir());
  TickUntilFrames(4);
  EXPECT_EQ(link.frames.back(), Q()[2]);
}

// A live source is watched for silence on every tick, so no tick is quiet while the option is on,
// live on the air or not.
TEST_F(EngineTest, NoTickIsQuietWhileLiveIsWatched) {
  FakeLiveFeed feed;
  Queue({Nsv("long.nsv", {.frameCount = 400, .videoBytes = 30})});
  engine.SetLiveFeed(&feed);
  StartRun();
  int notDue = 0;
  for (int i = 0; i < 200; ++i) {
    Tick(7);
    notDue += engine.NextFrameLateMs() < 0 ? 1 : 0;
    ASSERT_EQ(engine.QuietForMs(), 0u) << "tick " << i;
  }
  EXPECT_GT(notDue, 100) << "ticks after which no frame was due";
  const int checks = feed.silenceChecks;
  engine.SetLiveFeed(nullptr);
  for (int i = 0; i < 40 && engine.NextFrameLateMs() >= 0; ++i) Tick(1);
  EXPECT_EQ(engine.QuietForMs(), static_cast<uint32_t>(-engine.NextFrameLateMs()))
      << "caught up, without the option";
  engine.SetLiveFeed(&feed);
  Tick();
  EXPECT_EQ(feed.silenceChecks, checks + 1);
  engine.SetLiveFeed(nullptr);
}

}  // namespace
}  // namespace tilpaxo::testing
