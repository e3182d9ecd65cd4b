// Titles as listeners see them: Tilpaxo --headless against a real icecast2, read back from the
// server's status page.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "icecast_server.h"
#include "icecast_status.h"
#include "nsv_fixture.h"

namespace tilpaxo::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

constexpr const char* kPassword = "t1tlesPw";
constexpr int kFramesPerSecond = 30;

NsvFileSpec Frames(int frames, uint32_t tag) {
  NsvFileSpec spec;
  spec.frameCount = frames;
  spec.sync.frameRate = kFramesPerSecond;
  spec.videoBytes = 600;
  spec.syncEvery = kFramesPerSecond;
  spec.tag = tag;
  return spec;
}

class TitleE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(server_.Start(why)) << why;
    WriteFile(dir_.PathOf("password"), std::string(kPassword) + "\n");
  }

  std::unique_ptr<ChildProcess> StartTilpaxo(const std::vector<std::string>& files) {
    std::vector<std::string> args{"--headless", "--port", std::to_string(server_.Port()),
                                  "--password-file", dir_.PathOf("password")};
    args.insert(args.end(), files.begin(), files.end());
    return std::make_unique<ChildProcess>(
        TILPAXO_EXE, ChildProcess::Options{args, {{"TILPAXO_PASSWORD", std::nullopt}}});
  }

  // Polls the status page until the mount shows `title`; the last title seen otherwise.
  std::optional<std::string> WaitForTitle(const std::string& title, Clock::duration limit) {
    const auto deadline = Clock::now() + limit;
    std::optional<std::string> seen = MountTitle(server_.Port());
    while (seen != title && Clock::now() < deadline) {
      std::this_thread::sleep_for(milliseconds(100));
      seen = MountTitle(server_.Port());
    }
    return seen;
  }

  IcecastServer server_{kPassword};
  TempDir dir_;
};

// The title carries the file name's bytes; the server, told they are UTF-8, shows them unchanged,
// "&", "+", "%" and blanks included.
TEST_F(TitleE2eTest, NameBeyondAsciiShowsExactlyAsWritten) {
  const std::string lead = dir_.PathOf("lead.nsv");
  WriteNsvFile(lead, Frames(kFramesPerSecond, 1));
  const std::string title = "Ąžuolas ąčę & Co + 100% garso";
  const std::string named = dir_.PathOf(title + ".nsv");
  WriteNsvFile(named, Frames(6 * kFramesPerSecond, 2));

  auto tilpaxo = StartTilpaxo({lead, named});
  ASSERT_TRUE(tilpaxo->WaitForStdoutLine(" opened " + named, seconds(15))) << tilpaxo->Stdout();
  EXPECT_EQ(WaitForTitle(title, seconds(5)).value_or("<no title>"), title);

  tilpaxo->Signal(SIGTERM);
  EXPECT_EQ(tilpaxo->Wait(seconds(10)), std::optional<int>(0)) << tilpaxo->Stderr();
  const std::vector<std::string> messages = tilpaxo->StdoutMessages();
  const auto opened = std::find(messages.begin(), messages.end(), "opened " + named);
  ASSERT_NE(opened, messages.end());
  ASSERT_NE(opened + 1, messages.end());
  EXPECT_EQ(*(opened + 1), "title sent");
}

// A second station that the server turns away, while the first holds the mount, sends no title:
// the server would give it to the first station's stream.
TEST_F(TitleE2eTest, StationTheServerRefusesLeavesTheMountsTitleAlone) {
  const std::string holder = dir_.PathOf("holder.nsv");
  WriteNsvFile(holder, Frames(20 * kFramesPerSecond, 1));
  auto first = StartTilpaxo({holder});
  ASSERT_EQ(WaitForTitle("holder", seconds(15)).value_or("<no title>"), "holder")
      << first->Stdout();

  const std::string intruder = dir_.PathOf("intruder.nsv");
  WriteNsvFile(intruder, Frames(20 * kFramesPerSecond, 2));
  auto second = StartTilpaxo({intruder});
  // Refused at once, or dropped by the server right after a login it answered.
  const bool ended = second->Wait(seconds(8)).has_value();
  if (!ended) second->Signal(SIGTERM);
  second->Wait(seconds(10));
  EXPECT_EQ(MountTitle(server_.Port()).value_or("<no title>"), "holder") << second->Stdout();
  const std::vector<std::string> messages = second->StdoutMessages();
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "title sent"), 0) << second->Stdout();

  first->Signal(SIGTERM);
  EXPECT_EQ(first->Wait(seconds(10)), std::optional<int>(0)) << first->Stderr();
}

}  // namespace
}  // namespace tilpaxo::testing
