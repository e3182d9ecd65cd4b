#include <string>
#include <vector>

#include "engine_fixture.h"
#include "nsv/nsv_frame_build.h"

namespace tilpaxo::testing {
namespace {

using Strings = std::vector<std::string>;

// A connection that takes 150 bytes per call: each frame of the file (409 to 426 bytes) needs
// three ticks. The next frame starts only after, nothing runs ahead, and a subtitle that arrives
// meanwhile goes whole into the next frame read.
TEST_F(EngineTest, FrameTakenInPartsIsFinishedByLaterTicksBeforeTheNextStarts) {
  const std::string clip = Nsv("clip.nsv", {.frameCount = 12});
  const std::vector<Bytes>& frames = framesOf[clip];
  Queue({clip});
  StartRun();
  link.takes = 150;

  Tick();
  EXPECT_EQ(engine.FramesSent(), 0u);  // a frame counts once it is out whole
  EXPECT_TRUE(link.FrameUnfinished());
  for (int tick = 1; tick < 9; ++tick) {
    Tick();
    // Arrives while frame 1 is unfinished: frame 2 takes it.
    if (tick == 4) engine.Reader().Subtitle = PendingSubtitle("lt", "labas", 100);
  }
  EXPECT_EQ(link.writesOverUnfinished, 0);
  EXPECT_EQ(engine.FramesSent(), 3u);
  EXPECT_EQ(link.calls,
            (Strings{"WriteFrame", "FinishFrame", "FinishFrame", "WriteFrame", "FinishFrame",
                     "FinishFrame", "WriteFrame", "FinishFrame", "FinishFrame"}));
  TSUBT subtitle = PendingSubtitle("lt", "labas", 100);
  Bytes spliced;
  ASSERT_TRUE(SpliceSubtitleInto(frames[2], subtitle, spliced));
  EXPECT_EQ(link.wire, Concat({frames[0], frames[1], spliced}));

  // The connection takes frames whole again: the overdue ones go one per tick, as before.
  link.takes = SIZE_MAX;
  link.calls.clear();
  for (int tick = 0; tick < 3; ++tick) Tick();
  EXPECT_EQ(link.calls, (Strings{"WriteFrame", "WriteFrame", "WriteFrame"}));
  EXPECT_EQ(link.frames.back(), frames[5]);
  EXPECT_EQ(engine.FramesSent(), 6u);
}

// A frame that cannot be finished (the link gave up on a server that took nothing for its
// limit) is a lost connection, logged once; the watchdog's new login starts with a new frame.
TEST_F(EngineTest, UnfinishedFrameThatFailsIsALostConnection) {
  const std::string clip = Nsv("clip.nsv", {.frameCount = 12, .syncEvery = 1});
  Queue({clip});
  StartRun();
  Tick();
  link.takes = 100;
  Tick();
  ASSERT_TRUE(link.FrameUnfinished());
  link.onWrite = [](const std::vector<uint8_t>&) {
    throw SourceWriteError("127.0.0.1:8001 took nothing for 10000 ms");
  };
  for (int tick = 0; tick < 4; ++tick) TickIfEnabled();

  EXPECT_EQ(window.LogMessages(), Strings{"Lost connection to server"});
  EXPECT_FALSE(TimerOn(WindowTimer::StreamTimer));
  EXPECT_FALSE(link.connected);
  EXPECT_EQ(engine.FramesSent(), 1u);

  link.onWrite = nullptr;
  link.takes = SIZE_MAX;
  link.connected = true;
  window.SetTimerEnabled(WindowTimer::StreamTimer, true);
  link.wire.clear();
  TickIfEnabled();
  EXPECT_EQ(link.wire, framesOf[clip][2]);
}

}  // namespace
}  // namespace tilpaxo::testing
