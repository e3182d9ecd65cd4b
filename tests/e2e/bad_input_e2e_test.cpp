// Starts that cannot succeed end in bounded time, without a crash, with the documented status.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "child_process.h"
#include "icecast_server.h"
#include "loopback.h"
#include "nsv_fixture.h"

namespace tilpaxo::testing {
namespace {

using std::chrono::seconds;

class BadInputE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NsvFileSpec spec;
    spec.sync.frameRate = 30;
    spec.frameCount = 30;
    clip_ = dir_.PathOf("clip.nsv");
    WriteNsvFile(clip_, spec);
  }

  std::unique_ptr<ChildProcess> Run(const std::vector<std::string>& options,
                                    const std::string& password) {
    std::vector<std::string> args{"--headless"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(clip_);
    return std::make_unique<ChildProcess>(
        TILPAXO_EXE, ChildProcess::Options{args, {{"TILPAXO_PASSWORD", password}}});
  }

  TempDir dir_;
  std::string clip_;
};

struct FailedStartCase {
  const char* name;
  std::vector<std::string> options;  // "PORT" stands for a port pair where nothing listens
};
void PrintTo(const FailedStartCase& c, std::ostream* os) {
  *os << c.name;
}

class FailedStartTest : public BadInputE2eTest,
                        public ::testing::WithParamInterface<FailedStartCase> {};

TEST_P(FailedStartTest, LogsSnafuAndExitsOne) {
  std::vector<std::string> options = GetParam().options;
  const int port = FreePortPair();
  ASSERT_GT(port, 0);
  for (std::string& option : options) {
    if (option == "PORT") option = std::to_string(port);
  }
  auto tilpaxo = Run(options, "badS3cret");
  const std::optional<int> exitCode = tilpaxo->Wait(seconds(30));
  ASSERT_TRUE(exitCode.has_value()) << "hangs: " << tilpaxo->Stdout();
  EXPECT_EQ(*exitCode, 1) << tilpaxo->Stdout() << tilpaxo->Stderr();
  EXPECT_EQ(tilpaxo->StdoutMessages(),
            (std::vector<std::string>{"Frametime usec: 33333", "meta SNAFU", "SNAFU"}));
  EXPECT_EQ(tilpaxo->Stdout().find("badS3cret"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FailedStartTest,
    ::testing::Values(FailedStartCase{"refusedPort", {"--port", "PORT"}},
                      // A label over 63 bytes fails inside the resolver, before any query leaves.
                      FailedStartCase{
                          "nameDoesNotResolve",
                          {"--port", "PORT", "--server", std::string(70, 'x') + ".invalid"}}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(BadInputE2eTest, WrongPasswordFailsTheTitleAndTheLoginAndExitsOne) {
  IcecastServer server("rightS3cret");
  std::string why;
  ASSERT_TRUE(server.Start(why)) << why;
  auto tilpaxo = Run({"--port", std::to_string(server.Port())}, "wrongS3cret");
  // The title is answered 401; the login is closed without a reply.
  const std::optional<int> exitCode = tilpaxo->Wait(seconds(30));
  ASSERT_TRUE(exitCode.has_value()) << "hangs: " << tilpaxo->Stdout();
  EXPECT_EQ(*exitCode, 1) << tilpaxo->Stdout() << tilpaxo->Stderr();
  EXPECT_EQ(tilpaxo->StdoutMessages(),
            (std::vector<std::string>{"Frametime usec: 33333", "meta SNAFU", "connecting...",
                                      "password sent", "SNAFU"}));
  EXPECT_EQ(tilpaxo->Stdout().find("wrongS3cret"), std::string::npos);
  EXPECT_EQ(tilpaxo->Stderr().find("wrongS3cret"), std::string::npos);
}

}  // namespace
}  // namespace tilpaxo::testing
