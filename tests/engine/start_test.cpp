/*
 * Checks what a start does to the queue, the link, the timers and the reader. A start opens the
 * file at the head of the queue, takes it out, points the link at the endpoints from the edit
 * fields and logs in; only a login that succeeds turns on the timers and makes the engine
 * streaming. The order decides what a failure leaves behind: a refused file is still queued and
 * the link untouched, while after a failed login the file is already out of the queue and open.
 * Titles are posted to a handler of their own, so they do not appear among the calls of the start
 * itself.
 */
#include <climits>

#include "engine_fixture.h"

namespace tilpaxo::testing {
namespace {

using Strings = std::vector<std::string>;

TEST_F(EngineTest, StartTakesTheHeadSendsItsTitleThenLogsIn) {
  const std::string first = Nsv("first.nsv");
  const std::string second = Nsv("second.nsv");
  Queue({first, second});
  // What the window shows while the login waits.
  std::string nowPlayingAtLogin;
  Strings queueAtLogin;
  // The pump runs inside ConnectSource, so these copies show the window in mid-login. They prove
  // that the file has left the queue before the login is answered, not after it.
  window.onPump = [&] {
    nowPlayingAtLogin = NowPlaying();
    queueAtLogin = window.queue;
  };

  engine.LetsStream1Click();

  EXPECT_EQ(window.LogMessages(),
            (Strings{"Frametime usec: 40000", "connected to server, preparing to stream..."}));
  // The title waits for frames after the login.
  EXPECT_EQ(link.calls, (Strings{"SetEndpoints 127.0.0.1 8000 8001", "ConnectSource"}));
  EXPECT_EQ(nowPlayingAtLogin, first);
  EXPECT_EQ(queueAtLogin, Strings{second});
  EXPECT_EQ(NowPlaying(), first);
  EXPECT_EQ(window.queue, Strings{second});
  EXPECT_TRUE(TimerOn(WindowTimer::StreamTimer));
  EXPECT_TRUE(TimerOn(WindowTimer::MemoTimer));
  EXPECT_TRUE(engine.Streaming());
  // The schedule starts 1000 ticks before the present clock value, although no frame has been sent
  // yet.
  EXPECT_EQ(engine.StartTick(), clock.now - 1000);
  EXPECT_EQ(engine.FramesSent(), 0u);
  // 1,000,000 microseconds divided by 25 frames per second give 40000.
  EXPECT_EQ(engine.FrameTimeUs(), 40000u);
  EXPECT_TRUE(engine.Reader().IsOpen());
  EXPECT_EQ(engine.Reader().Format().FrameRate, 25);
  EXPECT_TRUE(window.messages.empty());
}

TEST_F(EngineTest, StartWithoutTitleWhenSendFileNameIsOff) {
  window.Check(CheckBox::SendFileName, false);
  Queue({Nsv("first.nsv")});
  engine.LetsStream1Click();
  EXPECT_EQ(link.calls, (Strings{"SetEndpoints 127.0.0.1 8000 8001", "ConnectSource"}));
  EXPECT_TRUE(engine.Streaming());
}

TEST_F(EngineTest, StartWithAnEmptyQueueOnlyShowsTheMessage) {
  // A marker text: it shows that a start with nothing to play leaves the field alone instead of
  // clearing it.
  window.SetEditText(EditField::NowPlaying, "before");
  engine.LetsStream1Click();
  EXPECT_EQ(window.messages,
            Strings{"u need at least 1 file to be in listbox2 (u probably have now idea which is "
                    "it listbox2:))"});
  EXPECT_TRUE(window.log.empty());
  EXPECT_TRUE(link.calls.empty());
  EXPECT_EQ(NowPlaying(), "before");
  EXPECT_FALSE(TimerOn(WindowTimer::StreamTimer));
  EXPECT_FALSE(TimerOn(WindowTimer::MemoTimer));
  EXPECT_FALSE(engine.Streaming());
  EXPECT_FALSE(engine.Reader().IsOpen());
}

// Missing, not NSV, too short to hold a found marker, and a frame-rate code that names no rate:
// each is refused, stays at the head, and is tried again by the next start.
TEST_F(EngineTest, RefusedFirstFileStaysAtTheHead) {
  // Long enough to get past the length check, so that the missing sync frame is what the refusal
  // names.
  const std::string notNsv = dir.Write("notes.nsv", std::string(3000, 'x'));
  struct Case {
    std::string path;
    std::string why;  // the start of the reason given beside the log line
  };
  const Case cases[] = {
      {dir.PathOf("missing.nsv"), "it cannot be opened: No such file or directory"},
      {notNsv, "it holds no NSV sync frame"},
      {Nsv("short.nsv", {.frameCount = 1, .videoBytes = 100}),
       "it is too short to hold an NSV stream ("},
      {Nsv("norate.nsv", {.sync = {.videoFourcc = "XVID", .frameRate = 0}}),
       "its frame-rate code 0 names no frame rate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // The second entry is a good file. A start that passed over the refused head would take it,
    // and the queue and log checks below would show that.
    window.queue = {c.path, Nsv("next.nsv")};
    window.log.clear();
    window.SetEditText(EditField::NowPlaying, "");

    // Two starts in a row must give the same refusal twice, which shows that the first one neither
    // removed the file nor left any state that changes the second.
    engine.LetsStream1Click();
    engine.LetsStream1Click();

    const std::string refusal = "can't open or not valid: " + c.path;
    EXPECT_EQ(window.LogMessages(), (Strings{refusal, refusal}));
    ASSERT_EQ(window.reasons.size(), 2u);
    for (const std::string& reason : window.reasons) {
      // rfind with position 0 matches only at the beginning, so this is a prefix test; what
      // follows the prefix, such as the rest of the "too short" reason, is left open.
      EXPECT_EQ(reason.rfind(refusal + ": " + c.why, 0), 0u) << reason;
    }
    window.reasons.clear();
    EXPECT_EQ(window.queue.front(), c.path);
    EXPECT_EQ(window.queue.size(), 2u);
    EXPECT_EQ(NowPlaying(), "");
    EXPECT_TRUE(link.calls.empty());
    EXPECT_FALSE(engine.Streaming());
    EXPECT_FALSE(TimerOn(WindowTimer::StreamTimer));
    EXPECT_FALSE(engine.Reader().IsOpen());
  }
}

// The refusal of a file without frame rate leaves a running stream's file and format as they were.
TEST_F(EngineTest, FileWithoutFrameRateDoesNotDisturbTheRun) {
  Queue({Nsv("first.nsv")});
  StartRun();
  Tick();
  const std::string noRate = Nsv("norate.nsv", {.sync = {.videoFourcc = "XVID", .frameRate = 0}});
  Queue({noRate});

  engine.LetsStream1Click();

  // The refusal comes before anything is replaced: the reader keeps the first file and its 25
  // frames per second, and the next tick sends that file's second frame.
  EXPECT_EQ(window.LogMessages(), Strings{"can't open or not valid: " + noRate});
  EXPECT_TRUE(engine.Reader().IsOpen());
  EXPECT_EQ(engine.Reader().Format().FrameRate, 25);
  EXPECT_EQ(engine.FrameTimeUs(), 40000u);
  Tick();
  EXPECT_EQ(link.frames.size(), 2u);
}

TEST_F(EngineTest, PortTextGivesTitleAndSourcePorts) {
  struct Case {
    std::string text;
    std::string endpoints;
  };
  // The source port is the title port plus one. Leading blanks and hexadecimal after "$" are
  // accepted: $2328 is 9000. A trailing blank, an empty text, a word or a number beyond 32 bits
  // falls back to 8000. The largest int is still accepted as title port, and adding one wraps it
  // round to INT_MIN.
  const Case cases[] = {
      {"8000", "8000 8001"},
      {"9100", "9100 9101"},
      {"  9100", "9100 9101"},
      {"$2328", "9000 9001"},
      {"port", "8000 8001"},
      {"9100 ", "8000 8001"},
      {"", "8000 8001"},
      {"99999999999", "8000 8001"},
      {"2147483647", "2147483647 " + std::to_string(INT_MIN)},
  };
  const std::string first = Nsv("first.nsv");
  window.SetEditText(EditField::URLLabel, "radio.example");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Refilled for each case, because a start takes the file out of the queue even when its login
    // fails.
    window.queue = {first};
    window.SetEditText(EditField::PortLabel, c.text);
    link.calls.clear();
    // With the login refused no case turns into a run, so each one starts from an engine that is
    // not streaming.
    link.connectSucceeds = false;
    engine.LetsStream1Click();
    ASSERT_FALSE(link.calls.empty());
    EXPECT_EQ(link.calls.front(), "SetEndpoints radio.example " + c.endpoints);
  }
}

TEST_F(EngineTest, FailedLoginKeepsTheFileOutOfTheQueueAndStartsNoTimer) {
  const std::string first = Nsv("first.nsv");
  const std::string second = Nsv("second.nsv");
  Queue({first, second});
  link.connectSucceeds = false;

  engine.LetsStream1Click();

  EXPECT_EQ(window.LogMessages(), Strings{"Frametime usec: 40000"});
  EXPECT_EQ(NowPlaying(), first);
  // The file is not put back, so the next start goes on with the second file and does not repeat
  // the first.
  EXPECT_EQ(window.queue, Strings{second});
  EXPECT_FALSE(TimerOn(WindowTimer::StreamTimer));
  EXPECT_FALSE(TimerOn(WindowTimer::MemoTimer));
  EXPECT_FALSE(engine.Streaming());
  EXPECT_TRUE(engine.Reader().IsOpen());

  link.connectSucceeds = true;
  engine.LetsStream1Click();
  EXPECT_EQ(NowPlaying(), second);
  EXPECT_TRUE(window.queue.empty());
  EXPECT_TRUE(engine.Streaming());
}

// A start during a run locks the new file's format; its login fails because the connection is
// open, and the run goes on with that file, the old schedule and the new frame time.
TEST_F(EngineTest, StartDuringARunSwitchesToTheNewHead) {
  Queue({Nsv("first.nsv")});
  StartRun();
  Tick();
  Tick();
  // Kept for comparison below: a start during a run must not move the schedule.
  const uint32_t startTick = engine.StartTick();
  const std::string other = Nsv(
      "other.nsv", {.sync = {.videoFourcc = "H264", .width = 640, .height = 480, .frameRate = 30}});
  Queue({other});
  window.log.clear();
  link.calls.clear();

  engine.LetsStream1Click();

  EXPECT_EQ(window.LogMessages(), Strings{"Frametime usec: 33333"});
  // The run's login stays; the new file's title follows from a handler of its own.
  EXPECT_EQ(link.calls, (Strings{"SetEndpoints 127.0.0.1 8000 8001", "ConnectSource"}));
  // The title was only posted by the start; it reaches the link when the posted handlers run.
  window.RunPosted();
  EXPECT_EQ(link.calls.back(), "SendTitle other");
  EXPECT_EQ(NowPlaying(), other);
  EXPECT_TRUE(engine.Streaming());
  EXPECT_EQ(engine.StartTick(), startTick);
  // The two frames of the first file still count, so the next tick sends the third frame of the
  // run, which is the new file's first.
  EXPECT_EQ(engine.FramesSent(), 2u);
  // 1,000,000 / 30 is 33333.3, cut to whole microseconds.
  EXPECT_EQ(engine.FrameTimeUs(), 33333u);
  Tick();
  ASSERT_EQ(link.frames.size(), 3u);
  EXPECT_EQ(link.frames.back(), framesOf[other][0]);
}

}  // namespace
}  // namespace tilpaxo::testing
