#include <gtest/gtest.h>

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

TEST_F(LiveTakeoverTest, LiveTakesTheAirAndTheQueueComesBackAtItsNextSyncFrame) {
  Tick();
  Tick();
  Tick();  // queue frames 0, 1, 2
  const std::vector<Bytes> live = LiveFrames(5);
  GoLive(live);
  Tick();
  ASSERT_TRUE(engine.LiveOnAir());
  EXPECT_EQ(window.LogMessages().back(), "live source on the air");
  for (int i = 0; i < 5; ++i) Tick();  // the queue's reader stands still meanwhile

  feed.session = 0;  // the source went
  clock.Advance(7000);
  const uint32_t backAt = clock.now + 20;
  Tick();
  EXPECT_FALSE(engine.LiveOnAir());
  EXPECT_EQ(engine.StartTick(), backAt);  // a fresh schedule, not one seven seconds behind
  TickUntilFrames(3 + live.size() + 2);

  // Queue frame 3 is passed over: frame 4 is the next sync frame.
  std::vector<Bytes> expected{Q()[0], Q()[1], Q()[2]};
  expected.insert(expected.end(), live.begin(), live.end());
  expected.push_back(Q()[4]);
  expected.push_back(Q()[5]);
  EXPECT_EQ(link.frames, expected);
  EXPECT_TRUE(window.LogMessages().back().find(" done") == std::string::npos);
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
  for (int i = 0; i < 3; ++i) Tick();

  TSUBT expectedSubtitle = PendingSubtitle("lt", "labas", 200);
  Bytes spliced;
  ASSERT_TRUE(SpliceSubtitleInto(live[0], expectedSubtitle, spliced));
  EXPECT_EQ(link.frames, (std::vector<Bytes>{Q()[0], spliced, live[1], live[2]}));
  EXPECT_FALSE(engine.Reader().Subtitle.Pending);
}

TEST_F(LiveTakeoverTest, SubtitlePendingAtTheSwitchBackSkipsThePassedFrames) {
  Tick();
  Tick();  // queue frames 0, 1
  GoLive(LiveFrames(1));
  Tick();
  feed.session = 0;
  engine.Reader().Subtitle = PendingSubtitle("en", "back", 100);
  TickUntilFrames(4);  // frames 2 and 3 passed over; the subtitle goes into frame 4
  TSUBT expectedSubtitle = PendingSubtitle("en", "back", 100);
  Bytes spliced;
  ASSERT_TRUE(SpliceSubtitleInto(Q()[4], expectedSubtitle, spliced));
  EXPECT_EQ(link.frames.back(), spliced);
}

TEST_F(LiveTakeoverTest, BurstDrainsAFewFramesPerTickInOrder) {
  const std::vector<Bytes> live = LiveFrames(30);
  GoLive(live);
  Tick();
  const size_t firstTick = link.frames.size();
  EXPECT_GT(firstTick, 1u);
  EXPECT_LT(firstTick, live.size());
  for (int i = 0; i < 30 && !feed.frames.empty(); ++i) Tick();
  EXPECT_EQ(link.frames, live);
  EXPECT_GT(feed.silenceChecks, 0);
}

TEST_F(LiveTakeoverTest, LostConnectionDuringLiveKeepsTheLiveFramesForTheReconnect) {
  GoLive(LiveFrames(3));
  link.onWrite = [this](const std::vector<uint8_t>&) {
    link.onWrite = nullptr;
    throw SourceWriteError("reset");
  };
  Tick();
  EXPECT_FALSE(TimerOn(WindowTimer::StreamTimer));
  EXPECT_EQ(window.LogMessages().back(), "Lost connection to server");
  EXPECT_FALSE(link.connected);
  ASSERT_EQ(feed.frames.size(), 2u);  // the frame whose write failed is lost, as the queue's
  // The watchdog logs in again: live goes on where it was.
  link.connected = true;
  window.SetTimerEnabled(WindowTimer::StreamTimer, true);
  Tick();
  EXPECT_TRUE(engine.LiveOnAir());
  EXPECT_EQ(link.frames.size(), 2u);
  EXPECT_TRUE(feed.frames.empty());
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
  EXPECT_EQ(link.frames.back(), Q()[4]);
}

}  // namespace
}  // namespace tilpaxo::testing
