// A password with bytes that mean something in a URL query, against a real icecast2.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "icecast_server.h"
#include "loopback.h"
#include "nsv_fixture.h"

namespace tilpaxo::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

// Runs the headless program against a live server with two short clips, then checks the result
// from both ends: the server's status page must show the second clip's title, and the program's
// log must match the expected messages exactly and in order.
TEST(PasswordTitleE2eTest, PasswordWithQueryBytesLogsInAndSetsTheTitle) {
  // Left unescaped in a query, & would end the value, # would cut off the rest, and + could be
  // read as a space.
  const std::string password = "p+w&d %#x=1";
  IcecastServer server(password);
  std::string why;
  ASSERT_TRUE(server.Start(why)) << why;
  TempDir dir;
  // The newline is not part of the server's password, so login works only if the reader drops it.
  WriteFile(dir.PathOf("password"), password + "\n");
  NsvFileSpec spec;
  spec.sync.frameRate = 30;
  // 60 frames at 30 per second make each clip last 2 s.
  spec.frameCount = 60;
  const std::string alpha = dir.PathOf("alpha.nsv");
  const std::string bravo = dir.PathOf("bravo.nsv");
  WriteNsvFile(alpha, spec);
  WriteNsvFile(bravo, spec);

  ChildProcess tilpaxo(TILPAXO_EXE, {{"--headless", "--port", std::to_string(server.Port()),
                                      "--password-file", dir.PathOf("password"), alpha, bravo},
                                     {{"TILPAXO_PASSWORD", std::nullopt}}});
  ASSERT_TRUE(tilpaxo.WaitForStdoutLine(" opened " + bravo, seconds(15))) << tilpaxo.Stdout();
  bool titleSeen = false;
  // The deadline is checked only between requests, so one begun at 3.9 s can still finish after 4
  // s.
  for (const auto until = Clock::now() + seconds(4); !titleSeen && Clock::now() < until;) {
    const std::string status = HttpGet(server.Port(), "/status-json.xsl", seconds(2));
    titleSeen = status.find("\"title\":\"bravo\"") != std::string::npos;
    if (!titleSeen) std::this_thread::sleep_for(milliseconds(100));
  }
  // Not fatal, so the exit code and log are still checked.
  EXPECT_TRUE(titleSeen);

  const std::optional<int> exitCode = tilpaxo.Wait(seconds(20));
  // Fatal, because the next line dereferences the optional.
  ASSERT_TRUE(exitCode.has_value());
  EXPECT_EQ(*exitCode, 0) << tilpaxo.Stderr();
  // No title before the login; each after it, with the same password, is accepted.
  EXPECT_EQ(tilpaxo.StdoutMessages(),
            (std::vector<std::string>{"Frametime usec: 33333", "connecting...", "password sent",
                                      "headers sent", "connected to server, preparing to stream...",
                                      "title sent", alpha + " done", "trying to open " + bravo,
                                      "opened " + bravo, "title sent", bravo + " done",
                                      "disconnected from server, my master :)"}));
}

}  // namespace
}  // namespace tilpaxo::testing
