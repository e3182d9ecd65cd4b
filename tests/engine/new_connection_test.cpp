#include <string>
#include <vector>

#include "engine_fixture.h"

namespace tilpaxo::testing {
namespace {

using Strings = std::vector<std::string>;

// The watchdog's new connection begins at a sync frame, which a listener's decoder needs. The
// search passes a few hundred frame headers per tick, so a far sync frame costs ticks, not one
// long tick; a file with no later sync frame ends there and the next file starts with its own.
TEST_F(EngineTest, NewConnectionBeginsAtASyncFrameSearchedOverTicks) {
  Bytes far = SyncFrame(XvidSync(), 40, 2);
  for (int i = 0; i < 600; ++i) far = Concat({far, NonSyncFrame(8, 2)});
  const Bytes later = SyncFrame(XvidSync(), 41, 2);
  far = Concat({far, later, NonSyncFrame(9, 2)});
  const std::string path = dir.Write("far.nsv", far);
  const std::string next = Nsv("next.nsv");
  Queue({path, next});
  window.Check(CheckBox::SendFileName, false);
  StartRun();
  Tick();
  Tick();  // the sync frame and the first non-sync frame
  const auto reconnect = [this] {
    link.connected = false;
    TickIfEnabled();
    ASSERT_FALSE(TimerOn(WindowTimer::StreamTimer));
    link.connected = true;
    engine.SourceLoggedIn();
    window.SetTimerEnabled(WindowTimer::StreamTimer, true);
    link.frames.clear();
    window.log.clear();
  };

  reconnect();
  Tick();
  Tick();  // 512 of the 599 non-sync frames left are passed
  EXPECT_TRUE(link.frames.empty());
  Tick();
  EXPECT_EQ(link.frames, std::vector<Bytes>{later});

  reconnect();
  Tick();  // the last frame is not a sync frame: the file ends
  EXPECT_EQ(window.LogMessages(), Strings{path + " done"});
  Tick();
  EXPECT_EQ(link.frames, std::vector<Bytes>{framesOf[next][0]});
}

}  // namespace
}  // namespace tilpaxo::testing
