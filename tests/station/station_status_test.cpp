// The status bar's reason: it stands until the station next logs in.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tilpaxo
