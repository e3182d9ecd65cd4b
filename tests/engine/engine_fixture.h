#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "common/log.h"
#include "engine/stream_engine.h"
#include "fake_clock.h"
#include "fake_source_link.h"
#include "fake_window.h"
#include "fixed_time_log.h"
#include "nsv_fixture.h"
#include "temp_dir.h"

namespace tilpaxo::testing {

// An engine on an in-memory window, a fake link and a fake clock, with NSV files on disk.
class EngineTest : public ::testing::Test {
 protected:
  EngineTest() { engine.FormCreate(); }

  // Writes an NSV file named `name` and remembers its frames. Files of different names have
  // different payloads, so a frame tells which file it came from.
  std::string Nsv(const std::string& name, NsvFileSpec spec = {}) {
    const std::string path = dir.PathOf(name);
    spec.tag = static_cast<uint32_t>(std::hash<std::string>{}(name));
    framesOf[path] = WriteNsvFile(path, spec).frames;
    return path;
  }

  void Queue(std::initializer_list<std::string> entries) {
    for (const std::string& entry : entries) window.QueueAppend(entry);
  }

  // A successful start; the log and the link's calls are cleared afterwards.
  void StartRun() {
    engine.LetsStream1Click();
    ASSERT_TRUE(engine.Streaming());
    window.log.clear();
    link.calls.clear();
  }

  // A tick, then what it posted (a title), as the event loop runs them.
  void Tick(uint32_t ms = 20) {
    clock.Advance(ms);
    engine.StreamTimerTimer();
    window.RunPosted();
  }

  // As the window host does: the handler runs only while the stream timer is enabled.
  void TickIfEnabled(uint32_t ms = 20) {
    clock.Advance(ms);
    if (window.IsTimerEnabled(WindowTimer::StreamTimer)) engine.StreamTimerTimer();
    window.RunPosted();
  }

  // Ticks until the current file has logged " done" (at most `limit` ticks).
  void TickUntilDone(int limit = 1000) {
    const std::string done = window.EditText(EditField::NowPlaying) + " done";
    for (int i = 0; i < limit; ++i) {
      Tick();
      const auto lines = window.LogMessages();
      if (!lines.empty() && lines.back() == done) return;
    }
    FAIL() << "no \"" << done << "\" line";
  }

  std::string NowPlaying() const { return window.EditText(EditField::NowPlaying); }
  bool TimerOn(WindowTimer timer) const { return window.IsTimerEnabled(timer); }

  TempDir dir;
  FakeWindow window;
  Log log = FixedTimeLog(window);
  FakeSourceLink link{window};
  FakeClock clock{1'000'000};
  StreamEngine engine{window, log, link, clock};
  std::map<std::string, std::vector<std::vector<uint8_t>>> framesOf;
};

}  // namespace tilpaxo::testing
