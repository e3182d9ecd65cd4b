// The status bar's reason: it stands until the station next logs in.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "station/station_status.h"

namespace tilpaxo {
namespace {

StationStatus AfterLogins(uint32_t logins, StationState state = StationState::OnTheAir) {
  StationStatus status;
  status.state = state;
  status.logins = logins;
  return status;
}

struct ReasonCase {
  const char* name;
  uint32_t loginsWhenShown;
  std::vector<uint32_t> loginsReadLater;  // one reading of the station each
  bool stands;
};

// Names the case in test listings instead of its bytes.
void PrintTo(const ReasonCase& c, std::ostream* out) {
  *out << c.name;
}

std::string CaseName(const ::testing::TestParamInfo<ReasonCase>& param) {
  return param.param.name;
}

class ReasonTest : public ::testing::TestWithParam<ReasonCase> {};

TEST_P(ReasonTest, StandsUntilTheNextLogin) {
  const ReasonCase& c = GetParam();
  StatusReadout readout;
  readout.SetReason("meta SNAFU: 127.0.0.1:8000 refused the title: HTTP/1.0 400 Bad Request",
                    AfterLogins(c.loginsWhenShown, StationState::Connecting));
  int64_t nowMs = 0;
  for (const uint32_t logins : c.loginsReadLater) readout.Update(AfterLogins(logins), nowMs += 500);
  EXPECT_EQ(readout.Reason().empty(), !c.stands);
}

INSTANTIATE_TEST_SUITE_P(StatusReadout, ReasonTest,
                         ::testing::Values(
                             // A title refused before the start's login; the login then succeeds.
                             ReasonCase{"BeforeTheFirstLogin", 0, {1}, false},
                             ReasonCase{"WhileNoLoginFollows", 0, {0, 0, 0}, true},
                             // A failure while on the air stays until the watchdog logs in again.
                             ReasonCase{"AfterTheLatestLogin", 3, {3, 3}, true},
                             ReasonCase{"BeforeAWatchdogLogin", 3, {3, 4}, false},
                             // Once cleared, it stays cleared.
                             ReasonCase{"ClearedThenReadAgain", 1, {2, 2}, false}),
                         CaseName);

TEST(StatusReadoutTest, ALaterReasonReplacesTheEarlierAndCountsFromItsOwnMoment) {
  StatusReadout readout;
  readout.SetReason("SNAFU: cannot connect", AfterLogins(0, StationState::Connecting));
  readout.SetReason("Lost connection to server: reset", AfterLogins(1));
  readout.Update(AfterLogins(1), 500);
  EXPECT_EQ(readout.Reason(), "Lost connection to server: reset");
  readout.SetReason("", AfterLogins(1));
  EXPECT_EQ(readout.Reason(), "");
}

// The open file's position and length: the length scales the position by the bytes still to read.
TEST(StatusReadoutTest, FilePositionAndEstimatedLength) {
  const struct {
    bool open;
    uint64_t frames;
    uint64_t bytesRead;
    uint64_t size;
    const char* text;
  } cases[] = {
      {false, 300, 1000, 2500, ""},
      {true, 0, 0, 2500, "0:00 / 0:00"},
      {true, 300, 1000, 2500, "0:12 / 0:30"},
      {true, 750, 2500, 2500, "0:30 / 0:30"},
      {true, 300, 1000, 0, "0:12 / 0:12"},     // a size unknown
      {true, 300, 3000, 2500, "0:12 / 0:12"},  // a file cut short meanwhile
      {true, 90000, 1u << 30, 3ull << 30, "1:00:00 / 3:00:00"},
  };
  for (const auto& c : cases) {
    StationStatus status = AfterLogins(1);
    status.frameTimeUs = 40000;  // 25 frames a second
    status.fileOpen = c.open;
    status.fileFrames = c.frames;
    status.fileBytesRead = c.bytesRead;
    status.fileSize = c.size;
    EXPECT_EQ(FilePositionText(status), c.text) << c.frames << " " << c.bytesRead << " " << c.size;
    StatusReadout readout;
    EXPECT_EQ(readout.Update(status, 0).position, c.text);
  }
  StationStatus live = AfterLogins(1, StationState::LiveOnTheAir);
  EXPECT_EQ(StatusReadout().Update(live, 0).state, "Live source on the air");
}

// A station streaming at `frameTimeUs` whose file began `fileStartFrame` frames into the stream,
// read on the schedule that `next` gives, from `startUs`. Frames go out at ticks up to 15 ms late,
// and a reading comes up to 2 ms late. Counts the readings after the first two at which the
// stream time's or the file position's whole seconds did not move on by exactly one.
int UnevenSteps(uint32_t frameTimeUs, int64_t fileStartFrame, int64_t startUs,
                int64_t (*next)(const StationStatus&)) {
  uint32_t seed = static_cast<uint32_t>(startUs) * 2654435761u + frameTimeUs;
  const auto random = [&seed](int64_t below) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<int64_t>(seed >> 8) % below;
  };
  StationStatus status = AfterLogins(1);
  status.frameTimeUs = frameTimeUs;
  status.fileOpen = true;
  int64_t nowUs = startUs;
  int64_t lastStream = -1;
  int64_t lastFile = -1;
  int uneven = 0;
  for (int reading = 0; reading < 120; ++reading) {
    const int64_t frames = std::max<int64_t>(0, (nowUs - random(15000)) / frameTimeUs);
    status.frames = static_cast<uint64_t>(frames);
    status.fileFrames = static_cast<uint64_t>(frames - fileStartFrame);
    const int64_t streamSecond = static_cast<int64_t>(status.frames * frameTimeUs / 1000000);
    const int64_t fileSecond = static_cast<int64_t>(status.fileFrames * frameTimeUs / 1000000);
    if (reading >= 2 && (streamSecond != lastStream + 1 || fileSecond != lastFile + 1)) ++uneven;
    lastStream = streamSecond;
    lastFile = fileSecond;
    const int64_t waitMs = next(status);
    EXPECT_GE(waitMs, 500);  // never more than twice a second
    EXPECT_LT(waitMs, 1500);
    nowUs += waitMs * 1000 + random(2000);
  }
  return uneven;
}

TEST(StatusReadingTest, BothClocksMoveOnByOneSecondAtEachReading) {
  const auto onceASecond = [](const StationStatus&) -> int64_t { return 1000; };
  int unevenOnceASecond = 0;
  for (const uint32_t frameTimeUs : {33333u, 33367u, 40000u, 83333u}) {
    for (const int64_t fileStartFrame : {0, 7, 15, 29}) {
      for (int64_t startUs = 5000000; startUs < 6000000; startUs += 37000) {
        EXPECT_EQ(UnevenSteps(frameTimeUs, fileStartFrame, startUs, NextStatusReadingMs), 0)
            << frameTimeUs << " us frames, file from frame " << fileStartFrame << ", start "
            << startUs;
        unevenOnceASecond += UnevenSteps(frameTimeUs, fileStartFrame, startUs, onceASecond);
      }
    }
  }
  // A plain second between readings does stand still or skip at some starts: the check can tell.
  EXPECT_GT(unevenOnceASecond, 0);

  StationStatus stopped;
  EXPECT_EQ(NextStatusReadingMs(stopped), 1000);
}

}  // namespace
}  // namespace tilpaxo
