// How long the stream ticks would have nothing to do, which the host uses to sleep through them.
#include <string>
#include <vector>

#include "engine_fixture.h"

namespace tilpaxo::testing {
namespace {

class QuietTicksTest : public EngineTest {
 protected:
  // Ticks until the head start has gone out and the next frame is not yet due.
  void CatchUp() {
    for (int i = 0; i < 100 && engine.NextFrameLateMs() >= 0; ++i) Tick();
    for (int i = 0; i < 40 && engine.NextFrameLateMs() >= 0; ++i) Tick(1);
  }
};

// Once the stream has caught up: a tick at the last of the quiet milliseconds writes nothing and
// logs nothing; a tick one millisecond later writes the next frame.
TEST_F(QuietTicksTest, QuietTimeEndsExactlyWhenTheNextFrameFallsDue) {
  Queue({Nsv("long.nsv", {.frameCount = 120, .videoBytes = 30})});
  StartRun();
  CatchUp();
  ASSERT_GE(engine.FramesSent(), 51u);  // the head start went out
  for (int frame = 0; frame < 40; ++frame) {
    SCOPED_TRACE(frame);
    const uint32_t quiet = engine.QuietForMs();
    const uint32_t sent = engine.FramesSent();
    ASSERT_GT(quiet, 0u);
    ASSERT_LE(quiet, 40u);  // the frame time
    Tick(quiet);
    EXPECT_EQ(engine.FramesSent(), sent);
    EXPECT_EQ(engine.QuietForMs(), 0u);
    EXPECT_EQ(engine.NextFrameLateMs(), 0);
    Tick(1);
    EXPECT_EQ(engine.FramesSent(), sent + 1);
  }
  EXPECT_TRUE(window.log.empty());
}

// States in which a tick has work however early it comes, or the engine cannot tell.
TEST_F(QuietTicksTest, NoQuietTimeWhileATickMayHaveWork) {
  enum class State {
    NotStarted,
    HeadStart,
    Unfinished,
    ConnectionLost,
    FileEnded,
    FarAhead,
    Stopped
  };
  const struct {
    const char* name;
    State state;
  } cases[] = {
      {"no run", State::NotStarted},
      {"frames overdue in the head start", State::HeadStart},
      {"a frame waits to be finished", State::Unfinished},
      {"the connection is gone", State::ConnectionLost},
      {"the file ended, none queued", State::FileEnded},
      {"the schedule more than 3000 ms ahead", State::FarAhead},
      {"stopped", State::Stopped},
  };
  const std::string file = Nsv("short.nsv", {.frameCount = 80, .videoBytes = 100});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine.STOPstreaming1Click();
    window.queue = {file};
    link.takes = SIZE_MAX;
    if (c.state != State::NotStarted) StartRun();
    switch (c.state) {
      case State::NotStarted:
      case State::HeadStart:
        break;
      case State::Unfinished:
        link.takes = 10;
        Tick();
        ASSERT_TRUE(link.FrameUnfinished());
        break;
      case State::ConnectionLost:
        CatchUp();
        ASSERT_GT(engine.QuietForMs(), 0u);
        link.connected = false;
        break;
      case State::FileEnded:
        TickUntilDone();
        break;
      case State::FarAhead:
        Tick();
        clock.now = engine.StartTick() + 40u - 3001u;
        break;
      case State::Stopped:
        CatchUp();
        engine.STOPstreaming1Click();
        break;
    }
    EXPECT_EQ(engine.QuietForMs(), 0u);
  }
}

}  // namespace
}  // namespace tilpaxo::testing
