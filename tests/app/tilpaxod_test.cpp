// tilpaxod, the station without a window: what it links and starts, that it answers as Tilpaxo
// --headless does, and that a stop signal which comes before its handler is in place is still a
// clean stop.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "temp_dir.h"

namespace tilpaxo {
namespace {

using testing::ChildProcess;
using testing::RunToEnd;

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

TEST(TilpaxodTest, LinksNoGuiLibrary) {
  std::string out, err;
  ASSERT_EQ(RunToEnd("/usr/bin/ldd", {TILPAXOD_EXE}, out, err), 0) << err;
  EXPECT_NE(out.find("libQt6Core.so"), std::string::npos) << out;
  for (const char* gui : {"libQt6Gui", "libQt6Widgets", "libX11", "libxcb", "libEGL", "libGL",
                          "libOpenGL", "libfontconfig", "libfreetype", "libxkbcommon"}) {
    EXPECT_EQ(out.find(gui), std::string::npos) << gui << " in\n" << out;
  }
}

// The C++ stream library's start-up (its locale and eight standard streams) costs a station a
// few hundred KB of resident memory for nothing: its few lines go out without it.
TEST(TilpaxodTest, StartsNoStreamLibrary) {
  std::string out, err;
  ASSERT_EQ(RunToEnd("/usr/bin/nm", {"-D", "--undefined-only", TILPAXOD_EXE}, out, err), 0) << err;
  ASSERT_NE(out.find("_Znwm"), std::string::npos) << "no C++ symbols listed:\n" << out;
  for (const char* symbol : {"_ZNSt8ios_base4InitC1Ev", "_ZNSt6localeC1Ev"}) {
    EXPECT_EQ(out.find(symbol), std::string::npos) << symbol << " in\n" << out;
  }
}

// Both programs, given the same arguments (tilpaxod with and without --headless), end with the
// same status and say the same, but for the program's name.
TEST(TilpaxodTest, AnswersAsTilpaxoHeadlessDoes) {
  testing::TempDir dir;
  dir.Write("bad.nsv", std::string(3000, 'x'));
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--bogus"},
      {"--port", "0", "a.nsv"},
      {"--password-file", dir / "absent", "a.nsv"},
      {"--auto-add", dir / "absent"},
      {"--settings", dir / "absent.ini", "a.nsv"},
      {"--port", "1", dir / "bad.nsv"},
      {"--version"},
  };
  for (const std::vector<std::string>& args : cases) {
    std::vector<std::string> headless = {"--headless"};
    headless.insert(headless.end(), args.begin(), args.end());
    std::string windowOut, windowErr;
    const int windowCode = RunToEnd(TILPAXO_EXE, headless, windowOut, windowErr);
    for (const std::vector<std::string>& daemonArgs : {args, headless}) {
      std::string out, err;
      const int code = RunToEnd(TILPAXOD_EXE, daemonArgs, out, err);
      const std::string what = ::testing::PrintToString(daemonArgs);
      if (args.empty()) {
        // Tilpaxo's message names the --headless that tilpaxod does not need.
        EXPECT_EQ(code, windowCode) << what;
        EXPECT_EQ(code, 2) << what;
        continue;
      }
      EXPECT_EQ(code, windowCode) << what << "\n" << err;
      // Its own name leads its messages, never the window program's.
      if (!err.empty()) {
        EXPECT_EQ(err.rfind("tilpaxod: ", 0), 0u) << what << "\n" << err;
      }
      EXPECT_EQ(("\n" + err).find("\nTilpaxo"), std::string::npos) << what << "\n" << err;
      EXPECT_EQ(Replace(err, "tilpaxod", "Tilpaxo"), windowErr) << what;
      // The log lines, without their time of day.
      auto messages = [](const std::string& text) {
        std::string kept;
        for (size_t at = 0; at < text.size();) {
          size_t end = text.find('\n', at);
          if (end == std::string::npos) end = text.size();
          const std::string line = text.substr(at, end - at);
          const size_t blank = line.find(' ');
          kept += (blank == std::string::npos ? line : line.substr(blank + 1)) + "\n";
          at = end + 1;
        }
        return kept;
      };
      EXPECT_EQ(Replace(messages(out), "tilpaxod", "Tilpaxo"), messages(windowOut)) << what;
    }
  }
}

// A SIGTERM that comes before the handler is in place waits for it: here it is already pending
// when the program starts (blocked in the child before exec, as the program itself blocks it the
// moment it is loaded). The program stops at once and cleanly, instead of dying of the signal
// or, with the signal lost, trying a start that fails.
TEST(TilpaxodTest, AStopSignalBeforeTheHandlerIsACleanStop) {
  testing::TempDir dir;
  dir.Write("bad.nsv", std::string(3000, 'x'));
  for (const char* program : {TILPAXOD_EXE, TILPAXO_EXE}) {
    const std::string clip = dir / "bad.nsv";
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      sigset_t set;
      sigemptyset(&set);
      sigaddset(&set, SIGTERM);
      sigprocmask(SIG_BLOCK, &set, nullptr);
      ::kill(::getpid(), SIGTERM);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execl(program, program, "--headless", "--port", "1", clip.c_str(), nullptr);
      ::_exit(127);
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    pid_t done = 0;
    while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (done == 0) ::kill(pid, SIGKILL), ::waitpid(pid, &status, 0);
    ASSERT_EQ(done, pid) << program << " still runs";
    ASSERT_TRUE(WIFEXITED(status)) << program << " died of signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << program;
  }
}

}  // namespace
}  // namespace tilpaxo
