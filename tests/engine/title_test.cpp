#include <algorithm>

#include "engine_fixture.h"

namespace tilpaxo::testing {
namespace {

using Strings = std::vector<std::string>;

// The title of a file that a tick opens, against a title server that keeps each request waiting:
// every pump of the wait runs one timer tick, as the window's event loop does meanwhile.
class SlowTitleTest : public EngineTest {
 protected:
  void SetUp() override {
    // Long enough for the title that follows the login to have gone out.
    Queue({Nsv("first.nsv", {.frameCount = 40, .videoBytes = 300})});
    StartRun();
    TickUntilDone();
    window.log.clear();
    link.calls.clear();
    link.titlePumps = 25;
  }

  void TickInEveryPump() {
    window.onPump = [this] {
      clock.Advance(20);
      if (TimerOn(WindowTimer::StreamTimer)) engine.StreamTimerTimer();
    };
  }

  Strings TitlesSent() const {
    Strings titles;
    std::copy_if(link.calls.begin(), link.calls.end(), std::back_inserter(titles),
                 [](const std::string& call) { return call.starts_with("SendTitle "); });
    return titles;
  }
};

TEST_F(SlowTitleTest, TheTickWritesItsFrameAndTheTitleWaitsOutsideIt) {
  const std::string next = Nsv("next.nsv", {.frameCount = 100, .videoBytes = 300});
  Queue({next});
  TickInEveryPump();
  const uint32_t framesBefore = engine.FramesSent();

  clock.Advance(20);
  engine.StreamTimerTimer();
  EXPECT_EQ(link.calls, Strings{"WriteFrame"});
  EXPECT_EQ(window.posted.size(), 1u);

  window.RunPosted();
  // 25 ticks of 20 ms while the title waited: at 25 frames per second, at least 12 frames due.
  ASSERT_FALSE(link.calls.empty());
  EXPECT_EQ(link.calls[1], "SendTitle next");
  EXPECT_EQ(TitlesSent(), Strings{"SendTitle next"});
  EXPECT_GE(engine.FramesSent() - framesBefore, 1u + 12u);
  EXPECT_EQ(window.LogMessages(), (Strings{"trying to open " + next, "opened " + next}));
}

// Files that open while a title is under way: the latest title replaces one still waiting and
// follows the one under way; the titles in between are never sent.
TEST_F(SlowTitleTest, OnlyTheLatestWaitingTitleFollowsTheOneUnderWay) {
  const NsvFileSpec shortFile{.frameCount = 3, .videoBytes = 800};
  Queue({Nsv("a.nsv", shortFile), Nsv("b.nsv", shortFile), Nsv("c.nsv", shortFile)});
  const std::string last = Nsv("last.nsv", {.frameCount = 200, .videoBytes = 300});
  Queue({last});
  TickInEveryPump();

  Tick();

  EXPECT_EQ(TitlesSent(), (Strings{"SendTitle a", "SendTitle last"}));
  const Strings messages = window.LogMessages();
  EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                          [](const std::string& line) { return line.starts_with("opened "); }),
            4);
  EXPECT_EQ(NowPlaying(), last);
  EXPECT_TRUE(window.posted.empty());
}

TEST_F(SlowTitleTest, StopDropsTheWaitingTitle) {
  const NsvFileSpec shortFile{.frameCount = 3, .videoBytes = 800};
  Queue({Nsv("a.nsv", shortFile), Nsv("b.nsv", {.frameCount = 100, .videoBytes = 300})});
  int pumps = 0;
  window.onPump = [&] {
    clock.Advance(20);
    if (++pumps == 10) {
      ASSERT_EQ(NowPlaying(), dir.PathOf("b.nsv"));  // its title waits
      engine.STOPstreaming1Click();
    } else if (TimerOn(WindowTimer::StreamTimer)) {
      engine.StreamTimerTimer();
    }
  };

  Tick();

  EXPECT_EQ(TitlesSent(), Strings{"SendTitle a"});
  EXPECT_TRUE(window.posted.empty());
  EXPECT_FALSE(engine.Streaming());
}

// A start during a run keeps the run's login: a title posted by a tick that has not run yet is
// not sent, the new file's is.
TEST_F(SlowTitleTest, StartDuringARunDropsATitleStillPostedAndPostsItsOwn) {
  const std::string next = Nsv("next.nsv");
  const std::string other = Nsv("other.nsv");
  Queue({next, other});
  link.titlePumps = 1;
  clock.Advance(20);
  engine.StreamTimerTimer();  // opens next and posts its title
  ASSERT_EQ(window.posted.size(), 1u);

  engine.LetsStream1Click();
  window.RunPosted();

  EXPECT_EQ(TitlesSent(), Strings{"SendTitle other"});
}

// After every login (the start's and the watchdog's) the open file's title goes out, with the
// first frame written half a second or more after it: the server takes a title only once it has
// the source, which the login alone does not give it.
TEST_F(EngineTest, TitleAgainAfterEveryLoginOnceFramesFlow) {
  // Sync frames every tenth frame: each new connection begins at one.
  Queue({Nsv("long.nsv", {.frameCount = 200, .videoBytes = 300, .syncEvery = 10})});
  engine.LetsStream1Click();
  auto titles = [&] { return std::count(link.calls.begin(), link.calls.end(), "SendTitle long"); };
  ASSERT_EQ(titles(), 0);                        // none before the login
  for (int tick = 0; tick < 24; ++tick) Tick();  // 480 ms
  EXPECT_EQ(titles(), 0);
  Tick();
  Tick();
  EXPECT_EQ(titles(), 1);
  for (int tick = 0; tick < 50; ++tick) Tick();
  EXPECT_EQ(titles(), 1);

  // The watchdog's login.
  engine.SourceLoggedIn();
  for (int tick = 0; tick < 24; ++tick) Tick();
  EXPECT_EQ(titles(), 1);
  Tick();
  Tick();
  EXPECT_EQ(titles(), 2);

  // Off: nothing more.
  window.Check(CheckBox::SendFileName, false);
  engine.SourceLoggedIn();
  for (int tick = 0; tick < 40; ++tick) Tick();
  EXPECT_EQ(titles(), 2);
}

}  // namespace
}  // namespace tilpaxo::testing
