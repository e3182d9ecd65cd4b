#include <memory>

#include "engine_fixture.h"

namespace tilpaxo::testing {
namespace {

using Strings = std::vector<std::string>;

// SendTitle and ConnectSource pump the window while they wait; these tests run other handlers in
// that pump, as an operator's click or a timer tick would.
class ReentrancyTest : public EngineTest {
 protected:
  void OnNextPump(std::function<void()> action) {
    auto pending = std::make_shared<std::function<void()>>(std::move(action));
    window.onPump = [pending] {
      if (!*pending) return;
      const auto run = std::move(*pending);
      *pending = nullptr;
      run();
    };
  }

  // Runs `action` in the first pump of a start: its login's (its title waits for the login).
  void OnLoginPump(std::function<void()> action) { OnNextPump(std::move(action)); }

  void Close() {
    engine.FormCloseQuery();
    window.keepWaiting = false;
  }
};

// The login gets through although the run was stopped meanwhile: its connection is closed again.
TEST_F(ReentrancyTest, StopDuringTheStartsLogin) {
  Queue({Nsv("first.nsv")});
  OnLoginPump([&] { engine.STOPstreaming1Click(); });

  engine.LetsStream1Click();

  EXPECT_EQ(window.LogMessages(),
            (Strings{"Frametime usec: 40000", "disconnected from server, my master :)"}));
  EXPECT_EQ(link.calls, (Strings{"SetEndpoints 127.0.0.1 8000 8001", "ConnectSource",
                                 "DisconnectSource", "DisconnectSource"}));
  EXPECT_FALSE(link.connected);
  EXPECT_FALSE(engine.Streaming());
  EXPECT_FALSE(TimerOn(WindowTimer::StreamTimer));
  EXPECT_FALSE(TimerOn(WindowTimer::MemoTimer));
  EXPECT_FALSE(engine.Reader().IsOpen());
}

TEST_F(ReentrancyTest, WindowClosesDuringTheStart) {
  Queue({Nsv("first.nsv")});
  window.keepWaiting = true;
  OnLoginPump([&] { Close(); });

  engine.LetsStream1Click();

  EXPECT_FALSE(engine.HasReader());
  EXPECT_FALSE(engine.Streaming());
  EXPECT_FALSE(TimerOn(WindowTimer::StreamTimer));
  EXPECT_FALSE(TimerOn(WindowTimer::MemoTimer));
  EXPECT_EQ(window.LogMessages().back(), "disconnected from server, my master :)");
}

// A second start while the first one waits for its login does nothing: the first completes and
// the second file stays queued.
TEST_F(ReentrancyTest, StartDuringTheStartsLogin) {
  const std::string first = Nsv("first.nsv");
  const std::string second = Nsv("second.nsv");
  Queue({first, second});
  OnLoginPump([&] { engine.LetsStream1Click(); });

  engine.LetsStream1Click();

  EXPECT_EQ(window.LogMessages(),
            (Strings{"Frametime usec: 40000", "connected to server, preparing to stream..."}));
  EXPECT_EQ(link.calls, (Strings{"SetEndpoints 127.0.0.1 8000 8001", "ConnectSource"}));
  EXPECT_EQ(NowPlaying(), first);
  EXPECT_EQ(window.queue, Strings{second});
  EXPECT_TRUE(engine.Streaming());
  EXPECT_TRUE(TimerOn(WindowTimer::StreamTimer));
  EXPECT_TRUE(link.connected);

  // Once the first start is done, a start works again (and fails, as during any run).
  engine.LetsStream1Click();
  EXPECT_EQ(NowPlaying(), second);
}

// A skip during the start's login takes the next file; the start then completes as usual.
TEST_F(ReentrancyTest, SkipDuringTheStartsLogin) {
  const std::string second = Nsv("second.nsv");
  Queue({Nsv("first.nsv"), second});
  OnLoginPump([&] { engine.SkipCurrentClick(); });

  engine.LetsStream1Click();

  EXPECT_EQ(window.LogMessages(),
            (Strings{"Frametime usec: 40000", "trying to open " + second, "opened " + second,
                     "connected to server, preparing to stream..."}));
  EXPECT_TRUE(engine.Streaming());
  EXPECT_TRUE(TimerOn(WindowTimer::StreamTimer));
  EXPECT_EQ(NowPlaying(), second);
  EXPECT_TRUE(engine.Reader().IsOpen());
}

// The title of a file that a tick opens goes out from its own handler after the tick; these run
// other handlers while it waits.
class TickTitleTest : public ReentrancyTest {
 protected:
  // A run whose first file has ended; the next tick opens `second`, writes its first frame and
  // posts its title.
  void SetUp() override {
    first = Nsv("first.nsv", {.frameCount = 3, .videoBytes = 800});
    second = Nsv("second.nsv");
    third = Nsv("third.nsv");
    Queue({first});
    StartRun();
    TickUntilDone();
    Queue({second, third});
    window.log.clear();
    link.calls.clear();
    link.frames.clear();
  }

  std::string first, second, third;
};

TEST_F(TickTitleTest, Stop) {
  OnNextPump([&] { engine.STOPstreaming1Click(); });
  Tick();
  EXPECT_EQ(window.LogMessages(), (Strings{"trying to open " + second, "opened " + second,
                                           "disconnected from server, my master :)"}));
  EXPECT_EQ(link.calls, (Strings{"WriteFrame", "SendTitle second", "DisconnectSource"}));
  EXPECT_FALSE(engine.Reader().IsOpen());
  EXPECT_FALSE(engine.Streaming());
}

TEST_F(TickTitleTest, WindowCloses) {
  OnNextPump([&] { Close(); });
  Tick();
  EXPECT_EQ(link.calls, (Strings{"WriteFrame", "SendTitle second", "DisconnectSource"}));
  EXPECT_FALSE(engine.HasReader());
}

// A start replaces the file; its title waits for the one under way and follows it, and the run
// goes on with the new file.
TEST_F(TickTitleTest, Start) {
  OnNextPump([&] { engine.LetsStream1Click(); });
  Tick();
  EXPECT_EQ(link.calls,
            (Strings{"WriteFrame", "SendTitle second", "SetEndpoints 127.0.0.1 8000 8001",
                     "ConnectSource", "SendTitle third"}));
  EXPECT_EQ(NowPlaying(), third);
  EXPECT_TRUE(engine.Streaming());
  Tick();
  ASSERT_EQ(link.frames.size(), 2u);
  EXPECT_EQ(link.frames[1], framesOf[third][0]);
}

// A skip takes the next file and sends its first frame at once; its title follows the one under
// way.
TEST_F(TickTitleTest, Skip) {
  OnNextPump([&] { engine.SkipCurrentClick(); });
  Tick();
  EXPECT_EQ(window.LogMessages(), (Strings{"trying to open " + second, "opened " + second,
                                           "trying to open " + third, "opened " + third}));
  EXPECT_EQ(link.calls,
            (Strings{"WriteFrame", "SendTitle second", "WriteFrame", "SendTitle third"}));
  ASSERT_EQ(link.frames.size(), 2u);
  EXPECT_EQ(link.frames[1], framesOf[third][0]);
  EXPECT_EQ(engine.FramesSent(), 5u);
}

}  // namespace
}  // namespace tilpaxo::testing
