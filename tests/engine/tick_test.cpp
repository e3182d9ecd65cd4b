#include <algorithm>
#include <filesystem>
#include <new>

#include "common/stop_request.h"
#include "engine_fixture.h"

namespace tilpaxo::testing {
namespace {

using Strings = std::vector<std::string>;

TEST_F(EngineTest, WholeRunLogsEveryStepInOrder) {
  const std::string first = Nsv("first.nsv", {.frameCount = 3, .videoBytes = 800});
  const std::string second = Nsv("second.nsv", {.frameCount = 3, .videoBytes = 800});
  Queue({first, second});

  engine.LetsStream1Click();
  for (int i = 0; i < 10; ++i) Tick();
  engine.STOPstreaming1Click();

  EXPECT_EQ(window.LogMessages(), (Strings{
                                      "Frametime usec: 40000",
                                      "connected to server, preparing to stream...",
                                      first + " done",
                                      "trying to open " + second,
                                      "opened " + second,
                                      second + " done",
                                      "disconnected from server, my master :)",
                                  }));
  EXPECT_EQ(link.calls, (Strings{"SetEndpoints 127.0.0.1 8000 8001", "ConnectSource", "WriteFrame",
                                 "WriteFrame", "WriteFrame", "WriteFrame", "SendTitle second",
                                 "WriteFrame", "WriteFrame", "DisconnectSource"}));
  std::vector<std::vector<uint8_t>> expected = framesOf[first];
  expected.insert(expected.end(), framesOf[second].begin(), framesOf[second].end());
  EXPECT_EQ(link.frames, expected);
  EXPECT_EQ(engine.FramesSent(), 6u);
}

// 25 frames per second with a 1000 ms head start: ticks 1 to 51 each send one frame; from then
// on the schedule is met and every other tick sends one.
TEST_F(EngineTest, HeadStartGoesOutOneFramePerTick) {
  Queue({Nsv("long.nsv", {.frameCount = 80, .videoBytes = 30})});
  StartRun();
  for (uint32_t tick = 1; tick <= 51; ++tick) {
    Tick();
    ASSERT_EQ(engine.FramesSent(), tick) << "tick " << tick;
  }
  Tick();
  EXPECT_EQ(engine.FramesSent(), 51u);
  Tick();
  EXPECT_EQ(engine.FramesSent(), 52u);
  Tick();
  EXPECT_EQ(engine.FramesSent(), 52u);
  EXPECT_EQ(link.frames.size(), 52u);
  EXPECT_TRUE(window.log.empty());
}

// The same head start with the tick count passing 2^32 in the middle: no pause, no restart.
TEST_F(EngineTest, TickCountWrapDoesNotPauseTheStream) {
  for (const uint32_t start : {0xFFFFFFFFu - 499u, 0xFFFFFFFFu, 500u, 0u}) {
    SCOPED_TRACE(start);
    window.queue = {Nsv("long.nsv", {.frameCount = 80, .videoBytes = 30})};
    clock.now = start;
    engine.STOPstreaming1Click();
    link.frames.clear();
    StartRun();
    const uint32_t startTick = engine.StartTick();
    EXPECT_EQ(startTick, start - 1000u);
    for (uint32_t tick = 1; tick <= 51; ++tick) {
      Tick();
      ASSERT_EQ(engine.FramesSent(), tick) << "tick " << tick;
    }
    EXPECT_EQ(engine.StartTick(), startTick);
  }
}

// Past 2^32 microseconds of stream time (about 71.6 minutes) the due time keeps growing: frames
// that arrive right on time never restart the schedule.
TEST_F(EngineTest, DueTimeHoldsPastSeventyOneMinutesOfStreamTime) {
  // Frame-rate code 191: 667200 us per frame, so 2^32 us pass after 6438 frames.
  const std::string slow =
      Nsv("slow.nsv",
          {.sync = {.videoFourcc = "XVID", .frameRate = 191}, .frameCount = 6600, .videoBytes = 0});
  Queue({slow});
  StartRun();
  ASSERT_EQ(engine.FrameTimeUs(), 667200u);
  const uint32_t startTick = engine.StartTick();
  for (uint64_t sent = 0; sent < 6500; ++sent) {
    const auto due = static_cast<uint32_t>(startTick + sent * 667200u / 1000u);
    clock.now = due + 1;
    engine.StreamTimerTimer();
    ASSERT_EQ(engine.FramesSent(), sent + 1) << "frame " << sent;
    ASSERT_EQ(engine.StartTick(), startTick) << "frame " << sent;
  }
  EXPECT_EQ(link.frames.size(), 6500u);
}

// More than 3000 ms off the schedule, behind or ahead, restarts it from the tick count.
TEST_F(EngineTest, ScheduleRestartsWhenMoreThan3000MsOff) {
  struct Case {
    int32_t offset;  // tick count minus the due time
    bool restarts;
    bool writes;
  };
  const Case cases[] = {
      {3001, true, true},    {3000, false, true},  {1, false, true},     {0, false, false},
      {-3000, false, false}, {-3001, true, false}, {100000, true, true}, {-100000, true, false},
  };
  const std::string file = Nsv("long.nsv", {.frameCount = 20, .videoBytes = 100});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    window.queue = {file};
    engine.STOPstreaming1Click();
    link.frames.clear();
    StartRun();
    Tick();  // frame 0; frame 1 is due 40 ms after StartTick
    const uint32_t due = engine.StartTick() + 40u;
    clock.now = due + static_cast<uint32_t>(c.offset);

    engine.StreamTimerTimer();

    if (c.restarts) {
      EXPECT_EQ(engine.StartTick(), clock.now);
      EXPECT_EQ(engine.FramesSent(), c.writes ? 1u : 0u);
    } else {
      EXPECT_EQ(engine.StartTick(), due - 40u);
      EXPECT_EQ(engine.FramesSent(), c.writes ? 2u : 1u);
    }
    EXPECT_EQ(link.frames.size(), c.writes ? 2u : 1u);
  }
}

TEST_F(EngineTest, MismatchedFilesAreDroppedInTheSameTick) {
  const std::string first = Nsv("first.nsv", {.frameCount = 3, .videoBytes = 800});
  const NsvSyncFields base = NsvFileSpec{}.sync;
  auto with = [&](auto change) {
    NsvFileSpec spec;
    change(spec.sync);
    return spec;
  };
  const std::string otherRate = Nsv("rate.nsv", with([](NsvSyncFields& s) { s.frameRate = 30; }));
  const std::string otherSize = Nsv("size.nsv", with([](NsvSyncFields& s) { s.width = 640; }));
  const std::string otherCodec =
      Nsv("codec.nsv", with([](NsvSyncFields& s) { s.videoFourcc = "VP62"; }));
  const std::string otherAudio =
      Nsv("audio.nsv", with([](NsvSyncFields& s) { s.audioFourcc = "AAC "; }));
  const std::string missing = dir.PathOf("missing.nsv");
  // Only the sync offset differs: that is no format change.
  const std::string same = Nsv("same.nsv", with([](NsvSyncFields& s) { s.syncOffset = 77; }));
  ASSERT_EQ(base.frameRate, 25);
  Queue({first});
  StartRun();
  TickUntilDone();
  Queue({otherRate, otherSize, missing, otherCodec, otherAudio, same});
  window.log.clear();

  Tick();

  EXPECT_EQ(window.LogMessages(),
            (Strings{"trying to open " + otherRate, "trying to open " + otherSize,
                     "trying to open " + missing, "trying to open " + otherCodec,
                     "trying to open " + otherAudio, "trying to open " + same, "opened " + same}));
  EXPECT_TRUE(window.queue.empty());
  EXPECT_EQ(NowPlaying(), same);
  EXPECT_EQ(link.frames.back(), framesOf[same][0]);
  // The log stays as it is; each skip says why beside it.
  EXPECT_EQ(
      window.reasons,
      (Strings{
          "skipped " + otherRate + ": its frame rate 30 fps differs from the stream's 25 fps",
          "skipped " + otherSize + ": its picture size 640x240 differs from the stream's 320x240",
          "skipped " + missing + ": it cannot be opened: No such file or directory",
          "skipped " + otherCodec +
              ": its video format \"VP62\" differs from the stream's \"XVID\"",
          "skipped " + otherAudio +
              ": its audio format \"AAC \" differs from the stream's \"MP3 \""}));
}

// With the queue used up, ticks do nothing until an entry arrives; far behind by then, the
// schedule restarts and the new file's first frame goes out.
TEST_F(EngineTest, IdleTicksWaitForTheNextEntry) {
  const std::string first = Nsv("first.nsv", {.frameCount = 3, .videoBytes = 800});
  Queue({first});
  StartRun();
  TickUntilDone();
  window.log.clear();
  link.calls.clear();
  for (int i = 0; i < 300; ++i) Tick();
  EXPECT_TRUE(window.log.empty());
  EXPECT_TRUE(link.calls.empty());

  const std::string next = Nsv("next.nsv");
  Queue({next});
  Tick();

  EXPECT_EQ(window.LogMessages(), (Strings{"trying to open " + next, "opened " + next}));
  EXPECT_EQ(engine.StartTick(), clock.now);
  EXPECT_EQ(engine.FramesSent(), 1u);
  EXPECT_EQ(link.frames.back(), framesOf[next][0]);
}

TEST_F(EngineTest, LoopStreamsASingleFileAgainAndAgain) {
  const std::string only = Nsv("only.nsv", {.frameCount = 3, .videoBytes = 800});
  window.Check(CheckBox::Loop, true);
  Queue({only});
  StartRun();
  TickUntilDone();
  TickUntilDone();
  TickUntilDone();

  EXPECT_EQ(window.LogMessages(),
            (Strings{only + " done", "trying to open " + only, "opened " + only, only + " done",
                     "trying to open " + only, "opened " + only, only + " done"}));
  EXPECT_EQ(std::count(link.calls.begin(), link.calls.end(), "SendTitle only"), 2);
  EXPECT_EQ(link.frames.size(), 9u);
  EXPECT_TRUE(window.queue.empty());
}

// With Loop on, a file that no longer opens is dropped after one try instead of coming back, and
// logged, on every tick. Once it opens again, Loop keeps it as before.
TEST_F(EngineTest, LoopDoesNotPutBackAFileThatFailedToOpen) {
  NsvFileSpec spec{.frameCount = 3, .videoBytes = 800};
  const std::string only = Nsv("only.nsv", spec);
  window.Check(CheckBox::Loop, true);
  Queue({only});
  StartRun();
  TickUntilDone();
  std::filesystem::rename(only, only + ".away");
  window.log.clear();

  for (int i = 0; i < 50; ++i) Tick();

  EXPECT_EQ(window.LogMessages(), Strings{"trying to open " + only});
  EXPECT_EQ(window.reasons,
            Strings{"skipped " + only + ": it cannot be opened: No such file or directory"});
  EXPECT_EQ(window.queue, Strings{});
  EXPECT_EQ(NowPlaying(), only);

  std::filesystem::rename(only + ".away", only);
  Queue({only});
  window.log.clear();
  TickUntilDone();
  Tick();
  EXPECT_EQ(window.LogMessages(),
            (Strings{"trying to open " + only, "opened " + only, only + " done",
                     "trying to open " + only, "opened " + only}));
}

// A failed write and a connection found down each log one line and disable the stream timer;
// the watchdog's new login resumes with the frame after the lost one.
TEST_F(EngineTest, LostConnectionIsLoggedOnce) {
  struct Case {
    const char* name;
    bool writeFails;
  };
  for (const Case c : {Case{"write fails", true}, Case{"found down", false}}) {
    SCOPED_TRACE(c.name);
    const std::string file = Nsv("file.nsv", {.frameCount = 20, .videoBytes = 100});
    window.queue = {file};
    engine.STOPstreaming1Click();
    link.frames.clear();
    link.onWrite = nullptr;
    StartRun();
    Tick();
    Tick();
    if (c.writeFails) {
      link.onWrite = [](const std::vector<uint8_t>&) { throw SourceWriteError("reset"); };
    } else {
      link.connected = false;
    }

    for (int i = 0; i < 5; ++i) TickIfEnabled();

    EXPECT_EQ(window.LogMessages(), Strings{"Lost connection to server"});
    // A failed write says why beside the line; a connection found down has nothing to add.
    EXPECT_EQ(window.reasons,
              c.writeFails ? Strings{"Lost connection to server: reset"} : Strings{});
    window.reasons.clear();
    EXPECT_FALSE(TimerOn(WindowTimer::StreamTimer));
    EXPECT_TRUE(TimerOn(WindowTimer::MemoTimer));
    EXPECT_TRUE(engine.Streaming());
    EXPECT_FALSE(link.connected);
    EXPECT_EQ(engine.FramesSent(), 2u);
    EXPECT_EQ(link.calls.back(), c.writeFails ? "DisconnectSource" : "WriteFrame");

    // The watchdog logs in again.
    link.onWrite = nullptr;
    link.connected = true;
    window.SetTimerEnabled(WindowTimer::StreamTimer, true);
    TickIfEnabled();
    EXPECT_EQ(link.frames.back(), framesOf[file][c.writeFails ? 3 : 2]);
    EXPECT_EQ(engine.FramesSent(), 3u);
  }
}

// A write given up because a stop signal arrived is not a lost server: no loss line and no
// reason, only the stream timer off, and the stop that follows says the rest.
TEST_F(EngineTest, WriteGivenUpForAStopSignalIsNotLoggedAsALoss) {
  Queue({Nsv("file.nsv", {.frameCount = 20, .videoBytes = 100})});
  StartRun();
  Tick();
  struct Forget {
    ~Forget() { ClearStopRequested(); }
  } forget;
  MarkStopRequested();
  link.onWrite = [](const std::vector<uint8_t>&) {
    throw SourceWriteError("send abandoned: the program is stopping");
  };
  window.log.clear();
  TickIfEnabled();
  EXPECT_EQ(window.LogMessages(), Strings{});
  EXPECT_EQ(window.reasons, Strings{});
  EXPECT_FALSE(TimerOn(WindowTimer::StreamTimer));
  EXPECT_FALSE(link.connected);
  EXPECT_EQ(engine.FramesSent(), 1u);
}

// Any other failure inside a tick is logged and ends the run as STOP does.
TEST_F(EngineTest, UnforeseenFailureInATickStopsTheRun) {
  Queue({Nsv("file.nsv", {.frameCount = 20, .videoBytes = 100}), Nsv("next.nsv")});
  StartRun();
  Tick();
  link.onWrite = [](const std::vector<uint8_t>&) { throw std::bad_alloc(); };

  Tick();

  EXPECT_EQ(window.LogMessages(),
            (Strings{"tick failed: std::bad_alloc", "disconnected from server, my master :)"}));
  EXPECT_FALSE(engine.Streaming());
  EXPECT_FALSE(TimerOn(WindowTimer::StreamTimer));
  EXPECT_FALSE(TimerOn(WindowTimer::MemoTimer));
  ASSERT_TRUE(engine.HasReader());
  EXPECT_FALSE(engine.Reader().IsOpen());
  EXPECT_EQ(engine.Reader().Format(), StreamFormat{});
  EXPECT_EQ(link.calls.back(), "DisconnectSource");
  EXPECT_EQ(window.queue.size(), 1u);

  // The program goes on: a new start works.
  link.onWrite = nullptr;
  engine.LetsStream1Click();
  EXPECT_TRUE(engine.Streaming());
}

}  // namespace
}  // namespace tilpaxo::testing
