#include <unistd.h>

#include <string>
#include <vector>

#include "engine_fixture.h"

namespace tilpaxo::testing {
namespace {

using Strings = std::vector<std::string>;

// A queued 2 GB file with no sync frame in its first MiB (sparse: all zeros) is refused by the
// tick that meets it, with the reason, and the next file plays in that same tick.
TEST_F(EngineTest, LargeFileWithoutAnEarlySyncFrameIsSkippedWithItsReason) {
  const std::string first = Nsv("first.nsv");
  const std::string large = dir.Write("large.nsv", "");
  ASSERT_EQ(::truncate(large.c_str(), off_t{2} << 30), 0);
  const std::string next = Nsv("next.nsv");
  Queue({first, large, next});
  window.Check(CheckBox::SendFileName, false);
  StartRun();
  TickUntilDone();
  window.log.clear();
  link.frames.clear();

  Tick();
  EXPECT_EQ(window.LogMessages(),
            (Strings{"trying to open " + large, "trying to open " + next, "opened " + next}));
  EXPECT_EQ(window.reasons,
            Strings{"skipped " + large + ": it holds no NSV sync frame in its first 1 MiB"});
  EXPECT_EQ(link.frames, std::vector<Bytes>{framesOf[next][0]});
}

}  // namespace
}  // namespace tilpaxo::testing
