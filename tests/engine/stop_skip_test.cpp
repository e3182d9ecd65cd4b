#include "engine_fixture.h"

namespace tilpaxo::testing {
namespace {

using Strings = std::vector<std::string>;

TEST_F(EngineTest, StopEndsTheRunAndMakesAFreshReader) {
  const std::string first = Nsv("first.nsv");
  Queue({first, Nsv("second.nsv")});
  StartRun();
  Tick();
  engine.Reader().Subtitle.Pending = true;
  const uint32_t startTick = engine.StartTick();

  engine.STOPstreaming1Click();

  EXPECT_EQ(window.LogMessages(), Strings{"disconnected from server, my master :)"});
  EXPECT_EQ(link.calls, (Strings{"WriteFrame", "DisconnectSource"}));
  EXPECT_FALSE(engine.Streaming());
  EXPECT_FALSE(TimerOn(WindowTimer::StreamTimer));
  EXPECT_FALSE(TimerOn(WindowTimer::MemoTimer));
  ASSERT_TRUE(engine.HasReader());
  EXPECT_FALSE(engine.Reader().IsOpen());
  EXPECT_EQ(engine.Reader().Format(), StreamFormat{});
  EXPECT_FALSE(engine.Reader().Subtitle.Pending);
  // Nothing else is reset.
  EXPECT_EQ(NowPlaying(), first);
  EXPECT_EQ(window.queue.size(), 1u);
  EXPECT_EQ(engine.StartTick(), startTick);
  EXPECT_EQ(engine.FramesSent(), 1u);
  EXPECT_EQ(engine.FrameTimeUs(), 40000u);
}

TEST_F(EngineTest, StopAndCloseLogAlsoWhenIdle) {
  engine.STOPstreaming1Click();
  engine.FormCloseQuery();
  EXPECT_EQ(window.LogMessages(), (Strings{"disconnected from server, my master :)",
                                           "disconnected from server, my master :)"}));
  EXPECT_EQ(link.calls, (Strings{"DisconnectSource", "DisconnectSource"}));
  EXPECT_FALSE(engine.HasReader());
  // A late tick or skip after the close finds no reader and does nothing.
  Queue({Nsv("late.nsv")});
  engine.StreamTimerTimer();
  engine.SkipCurrentClick();
  EXPECT_EQ(window.log.size(), 2u);
}

TEST_F(EngineTest, AfterStopAnotherFormatMayStart) {
  Queue({Nsv("first.nsv")});
  StartRun();
  Tick();
  engine.STOPstreaming1Click();
  const std::string other = Nsv(
      "other.nsv", {.sync = {.videoFourcc = "VP62", .width = 176, .height = 144, .frameRate = 30}});
  Queue({other});
  window.log.clear();

  engine.LetsStream1Click();

  EXPECT_EQ(window.LogMessages(),
            (Strings{"Frametime usec: 33333", "connected to server, preparing to stream..."}));
  EXPECT_EQ(NowPlaying(), other);
  EXPECT_EQ(engine.FramesSent(), 0u);
}

// Skip closes the current file without a " done" line and opens the next at once; with Loop on
// the skipped file goes to the end of the queue first.
TEST_F(EngineTest, SkipOpensTheNextFileAtOnce) {
  struct Case {
    bool loop;
    bool timerOn;
  };
  for (const Case c : {Case{false, true}, Case{true, true}, Case{false, false}}) {
    SCOPED_TRACE(::testing::Message() << "loop " << c.loop << " timer " << c.timerOn);
    const std::string first = Nsv("first.nsv");
    const std::string second = Nsv("second.nsv");
    window.queue = {first, second};
    window.Check(CheckBox::Loop, c.loop);
    engine.STOPstreaming1Click();
    link.frames.clear();
    StartRun();
    Tick();
    if (!c.timerOn) window.SetTimerEnabled(WindowTimer::StreamTimer, false);

    engine.SkipCurrentClick();
    window.RunPosted();

    EXPECT_EQ(window.LogMessages(), (Strings{"trying to open " + second, "opened " + second}));
    // The title goes out from its own handler, after the skip's frame.
    EXPECT_EQ(link.calls, (Strings{"WriteFrame", "WriteFrame", "SendTitle second"}));
    EXPECT_EQ(NowPlaying(), second);
    EXPECT_EQ(window.queue, c.loop ? Strings{first} : Strings{});
    ASSERT_EQ(link.frames.size(), 2u);
    EXPECT_EQ(link.frames[1], framesOf[second][0]);
    EXPECT_EQ(engine.FramesSent(), 2u);
  }
}

// Without a run the reader has no locked format, so skip removes every entry; a file that does
// open meets a closed connection.
TEST_F(EngineTest, SkipWithoutARunStillRunsOneTick) {
  const std::string a = Nsv("a.nsv");
  const std::string b = Nsv("b.nsv");
  Queue({a, b});
  engine.SkipCurrentClick();
  EXPECT_EQ(window.LogMessages(), (Strings{"trying to open " + a, "trying to open " + b}));
  EXPECT_TRUE(window.queue.empty());
  EXPECT_EQ(NowPlaying(), b);

  // A file whose format is all zero matches the unlocked reader's format.
  const std::string zeros(4, '\0');
  const std::string blank =
      Nsv("blank.nsv", {.sync = {.videoFourcc = zeros, .audioFourcc = zeros, .frameRate = 0}});
  window.Check(CheckBox::SendFileName, false);
  Queue({blank});
  window.log.clear();
  engine.SkipCurrentClick();
  EXPECT_EQ(window.LogMessages(),
            (Strings{"trying to open " + blank, "opened " + blank, "Lost connection to server"}));
  EXPECT_TRUE(link.frames.empty());
}

}  // namespace
}  // namespace tilpaxo::testing
