#include <algorithm>
#include <ostream>
#include <string>

#include "engine_fixture.h"

namespace tilpaxo::testing {
namespace {

struct RateCase {
  const char* name;
  uint8_t framesPerSecond;  // the frame-rate code
  uint32_t mostPerTick;
};
void PrintTo(const RateCase& c, std::ostream* os) {
  *os << c.name;
}

class FrameRateTest : public EngineTest, public ::testing::WithParamInterface<RateCase> {
 protected:
  // Starts a clip at the case's rate, then ticks as the threaded timer does: every 20 ms plus the
  // handler's own time (here 20 and 21 ms by turns) for ten seconds. Returns the most frames that
  // one tick wrote.
  uint32_t RunTenSeconds() {
    const uint8_t fps = GetParam().framesPerSecond;
    NsvFileSpec spec{.frameCount = fps * 12, .videoBytes = 20};
    spec.sync.frameRate = fps;
    Queue({Nsv("clip.nsv", spec)});
    StartRun();
    uint32_t most = 0;
    for (elapsedMs = 0; elapsedMs < 10000;) {
      const uint32_t step = (elapsedMs / 20) % 2 == 0 ? 20 : 21;
      const uint32_t before = engine.FramesSent();
      Tick(step);
      elapsedMs += step;
      most = std::max(most, engine.FramesSent() - before);
    }
    return most;
  }

  uint32_t elapsedMs = 0;
};

using FastRateTest = FrameRateTest;

// Above 48 frames per second one frame per tick falls behind; a tick writes what is due, at most
// the frames of one interval, and the stream keeps real time (head start included).
TEST_P(FastRateTest, KeepsRealTimeWithoutBursts) {
  const uint32_t most = RunTenSeconds();
  EXPECT_EQ(most, GetParam().mostPerTick);
  const uint32_t due = (elapsedMs + 1000) * GetParam().framesPerSecond / 1000;
  EXPECT_GE(engine.FramesSent(), due - GetParam().mostPerTick);
  EXPECT_LE(engine.FramesSent(), due + 1);
  EXPECT_EQ(link.frames, std::vector<std::vector<uint8_t>>(
                             framesOf.begin()->second.begin(),
                             framesOf.begin()->second.begin() + engine.FramesSent()));
  EXPECT_TRUE(window.log.empty());  // no restart of the schedule, no lost frames
}

INSTANTIATE_TEST_SUITE_P(Rates, FastRateTest,
                         ::testing::Values(RateCase{"Fps49", 49, 2}, RateCase{"Fps50", 50, 2},
                                           RateCase{"Fps60", 60, 2}, RateCase{"Fps100", 100, 3},
                                           RateCase{"Fps120", 120, 3}),
                         [](const auto& param) { return std::string(param.param.name); });

using SlowRateTest = FrameRateTest;

// At 48 frames per second and below, a tick writes one frame at most, as it always has.
TEST_P(SlowRateTest, OneFramePerTickAtMost) {
  EXPECT_EQ(RunTenSeconds(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Rates, SlowRateTest,
                         ::testing::Values(RateCase{"Fps25", 25, 1}, RateCase{"Fps30", 30, 1},
                                           RateCase{"Fps48", 48, 1}),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace tilpaxo::testing
