// Starts that cannot succeed end in bounded time, without a crash, with the documented status.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "icecast_server.h"
#include "icecast_status.h"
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
  std::string reason;                // on standard error beside "SNAFU"; SOURCE for the source port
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
            (std::vector<std::string>{"Frametime usec: 33333", "SNAFU"}));
  EXPECT_EQ(tilpaxo->Stdout().find("badS3cret"), std::string::npos);
  std::string reason = GetParam().reason;
  const size_t source = reason.find("SOURCE");
  if (source != std::string::npos) reason.replace(source, 6, std::to_string(port + 1));
  EXPECT_NE(tilpaxo->Stderr().find("Tilpaxo: SNAFU: " + reason + "\n"), std::string::npos)
      << tilpaxo->Stderr();
}

INSTANTIATE_TEST_SUITE_P(
    Table, FailedStartTest,
    ::testing::Values(FailedStartCase{"refusedPort",
                                      {"--port", "PORT"},
                                      "cannot connect to 127.0.0.1:SOURCE: Connection refused"},
                      // A label over 63 bytes fails inside the resolver, before any query leaves.
                      FailedStartCase{
                          "nameDoesNotResolve",
                          {"--port", "PORT", "--server", std::string(70, 'x') + ".invalid"},
                          "the server name \"" + std::string(70, 'x') +
                              ".invalid\" does not resolve"}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(BadInputE2eTest, WrongPasswordFailsTheLoginSendsNoTitleAndExitsOne) {
  IcecastServer server("rightS3cret");
  std::string why;
  ASSERT_TRUE(server.Start(why)) << why;
  auto tilpaxo = Run({"--port", std::to_string(server.Port())}, "wrongS3cret");
  // The login is closed without a reply; no title goes out without a login.
  const std::optional<int> exitCode = tilpaxo->Wait(seconds(30));
  ASSERT_TRUE(exitCode.has_value()) << "hangs: " << tilpaxo->Stdout();
  EXPECT_EQ(*exitCode, 1) << tilpaxo->Stdout() << tilpaxo->Stderr();
  EXPECT_EQ(tilpaxo->StdoutMessages(),
            (std::vector<std::string>{"Frametime usec: 33333", "connecting...", "password sent",
                                      "SNAFU"}));
  EXPECT_EQ(tilpaxo->Stdout().find("wrongS3cret"), std::string::npos);
  EXPECT_EQ(tilpaxo->Stderr().find("wrongS3cret"), std::string::npos);
  // Beside the log lines, the reasons.
  const std::string source = "127.0.0.1:" + std::to_string(server.Port() + 1);
  EXPECT_NE(tilpaxo->Stderr().find("Tilpaxo: SNAFU: " + source +
                                   " closed the connection without a reply to the login (wrong "
                                   "password?)\n"),
            std::string::npos)
      << tilpaxo->Stderr();
}

// With auto-add alone, a start picks from the directory until a file is valid: the invalid picks
// are logged as any refused first file is, each at most once. Nothing listens on the port, so the
// valid pick ends in a failed login.
TEST_F(BadInputE2eTest, AutoAddStartSkipsInvalidPicksUntilAValidFile) {
  const std::string picks = dir_.PathOf("picks");
  std::filesystem::create_directory(picks);
  for (const char* name : {"bad1.nsv", "bad2.nsv", "bad3.nsv"}) {
    WriteFile(picks + "/" + name, std::string(3000, 'x'));
  }
  NsvFileSpec spec;
  spec.sync.frameRate = 30;
  spec.frameCount = 30;
  WriteNsvFile(picks + "/good.nsv", spec);
  const int port = FreePortPair();
  ASSERT_GT(port, 0);

  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    ChildProcess tilpaxo(TILPAXO_EXE,
                         {{"--headless", "--port", std::to_string(port), "--auto-add", picks},
                          {{"TILPAXO_PASSWORD", "pw"}}});
    const std::optional<int> exitCode = tilpaxo.Wait(seconds(30));
    ASSERT_TRUE(exitCode.has_value()) << "hangs: " << tilpaxo.Stdout();
    EXPECT_EQ(*exitCode, 1);
    std::vector<std::string> messages = tilpaxo.StdoutMessages();
    const std::vector<std::string> tail{"Frametime usec: 33333", "SNAFU"};
    ASSERT_GE(messages.size(), tail.size()) << tilpaxo.Stdout();
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), messages.end() - 2)) << tilpaxo.Stdout();
    messages.resize(messages.size() - 2);
    std::set<std::string> refused;
    for (const std::string& message : messages) {
      EXPECT_EQ(message.rfind("can't open or not valid: " + picks + "/bad", 0), 0u) << message;
      EXPECT_TRUE(refused.insert(message).second) << "picked twice: " << message;
    }
  }
}

// An auto-add directory with nothing valid in it yet: the station waits instead of failing,
// says so once, and goes on the air within one queue timer period of a valid file arriving, its
// title on the server. Files refused once are not tried again while they stay as they are.
struct WaitingFolderCase {
  const char* name;
  std::vector<std::string> invalidFiles;
  std::string reason;  // DIR stands for the directory
};
void PrintTo(const WaitingFolderCase& c, std::ostream* os) {
  *os << c.name;
}

class AutoAddWaitTest : public BadInputE2eTest,
                        public ::testing::WithParamInterface<WaitingFolderCase> {};

TEST_P(AutoAddWaitTest, WaitsForAValidFileAndStartsWithinOnePeriod) {
  constexpr auto kPeriod = seconds(5);
  IcecastServer server("waitS3cret");
  std::string why;
  ASSERT_TRUE(server.Start(why)) << why;
  const std::string picks = dir_.PathOf("picks");
  std::filesystem::create_directory(picks);
  for (const std::string& name : GetParam().invalidFiles) {
    WriteFile(picks + "/" + name, std::string(3000, 'x'));
  }
  ChildProcess tilpaxo(
      TILPAXO_EXE, {{"--headless", "--port", std::to_string(server.Port()), "--auto-add", picks},
                    {{"TILPAXO_PASSWORD", "waitS3cret"}}});
  const std::string waitLine = "waiting for a valid *.nsv file in " + picks;
  ASSERT_TRUE(tilpaxo.WaitForStdoutLine(waitLine, seconds(10)))
      << tilpaxo.Stdout() << tilpaxo.Stderr();
  // Two periods go by with nothing new: still waiting, nothing tried again.
  std::this_thread::sleep_for(2 * kPeriod);
  ASSERT_TRUE(tilpaxo.Running()) << tilpaxo.Stdout() << tilpaxo.Stderr();

  // Written beside the directory and moved in, so it is never seen half-written.
  NsvFileSpec spec;
  spec.sync.frameRate = 30;
  spec.frameCount = 30 * 60;
  spec.videoBytes = 300;
  spec.syncEvery = 30;
  WriteNsvFile(dir_.PathOf("good.nsv"), spec);
  const auto copied = std::chrono::steady_clock::now();
  std::filesystem::rename(dir_.PathOf("good.nsv"), picks + "/good.nsv");
  ASSERT_TRUE(tilpaxo.WaitForStdoutLine(
      "connected to server, preparing to stream...",
      std::chrono::duration_cast<std::chrono::milliseconds>(kPeriod + seconds(3))))
      << tilpaxo.Stdout() << tilpaxo.Stderr();
  const auto onAir = std::chrono::steady_clock::now() - copied;
  // One period, and the login on top.
  EXPECT_LE(onAir, kPeriod + seconds(1))
      << std::chrono::duration<double>(onAir).count() << " s from the copy to the air";
  std::optional<std::string> title;
  for (int tries = 0; tries < 100 && title != "good"; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    title = MountTitle(server.Port());
  }
  EXPECT_EQ(title.value_or("<no title>"), "good") << tilpaxo.Stdout() << tilpaxo.Stderr();
  tilpaxo.Signal(SIGTERM);
  const std::optional<int> exitCode = tilpaxo.Wait(seconds(15));
  ASSERT_TRUE(exitCode.has_value()) << "hangs: " << tilpaxo.Stdout();
  EXPECT_EQ(*exitCode, 0) << tilpaxo.Stderr();

  const std::vector<std::string> messages = tilpaxo.StdoutMessages();
  EXPECT_EQ(std::count(messages.begin(), messages.end(), waitLine), 1) << tilpaxo.Stdout();
  std::vector<std::string> refused;
  for (const std::string& message : messages) {
    if (message.rfind("can't open or not valid: ", 0) == 0) refused.push_back(message);
  }
  std::sort(refused.begin(), refused.end());
  std::vector<std::string> expected;
  for (const std::string& name : GetParam().invalidFiles) {
    expected.push_back("can't open or not valid: " + picks + "/" + name);
  }
  EXPECT_EQ(refused, expected) << tilpaxo.Stdout();
  std::string reason = GetParam().reason;
  reason.replace(reason.find("DIR"), 3, picks);
  const std::string stderrText = tilpaxo.Stderr();
  EXPECT_NE(stderrText.find("Tilpaxo: " + reason + "\n"), std::string::npos) << stderrText;
  EXPECT_EQ(stderrText.find("Tilpaxo: " + reason), stderrText.rfind("Tilpaxo: " + reason))
      << "said more than once:\n"
      << stderrText;
}

INSTANTIATE_TEST_SUITE_P(
    Table, AutoAddWaitTest,
    ::testing::Values(
        WaitingFolderCase{
            "emptyDirectory", {}, "auto-add: no *.nsv file in DIR yet; waiting for one"},
        WaitingFolderCase{"onlyInvalidFiles",
                          {"bad1.nsv", "bad2.nsv", "bad3.nsv"},
                          "auto-add: none of the 3 *.nsv files in DIR is a valid NSV stream; "
                          "waiting for a valid one"}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// A source port that takes the login block and answers with empty lines without end, as a broken
// or hostile server may. Serves one connection at a time until destroyed.
class TalkingSourcePort {
 public:
  explicit TalkingSourcePort(int port) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const int on = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    ok_ = ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
          ::listen(listenFd_, 4) == 0;
    thread_ = std::thread([this] { Serve(); });
  }
  ~TalkingSourcePort() {
    stop_ = true;
    ::shutdown(listenFd_, SHUT_RDWR);
    thread_.join();
    ::close(listenFd_);
  }
  bool Ok() const { return ok_; }

 private:
  void Serve() {
    const std::string lines(32768, '\n');
    while (!stop_) {
      pollfd wait{listenFd_, POLLIN, 0};
      if (::poll(&wait, 1, 100) <= 0) continue;
      const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::string received;
      char piece[4096];
      while (!stop_ && received.find("\r\r\n\r\n") == std::string::npos) {
        pollfd readable{fd, POLLIN, 0};
        if (::poll(&readable, 1, 100) <= 0) continue;
        const ssize_t got = ::recv(fd, piece, sizeof piece, 0);
        if (got <= 0) break;
        received.append(piece, static_cast<size_t>(got));
      }
      while (!stop_) {
        pollfd writable{fd, POLLOUT, 0};
        if (::poll(&writable, 1, 100) <= 0) continue;
        if (::send(fd, lines.data(), lines.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 &&
            errno != EAGAIN) {
          break;
        }
      }
      ::close(fd);
    }
  }

  int listenFd_ = -1;
  bool ok_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A server that keeps sending empty lines in place of a reply: the login gives up after 10 s
// ("SNAFU", exit 1, the reason on standard error), and a stop signal meanwhile ends the program
// at once.
TEST_F(BadInputE2eTest, EndlessEmptyLinesEndTheLoginAfterTenSecondsAndDoNotDeafenSignals) {
  const int port = FreePortPair();
  ASSERT_GT(port, 0);
  TalkingSourcePort source(port + 1);
  ASSERT_TRUE(source.Ok());

  auto waited = Run({"--port", std::to_string(port)}, "pw");
  const auto started = std::chrono::steady_clock::now();
  const std::optional<int> exitCode = waited->Wait(seconds(30));
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(exitCode.has_value()) << "hangs: " << waited->Stdout();
  EXPECT_EQ(*exitCode, 1);
  EXPECT_EQ(waited->StdoutMessages(),
            (std::vector<std::string>{"Frametime usec: 33333", "connecting...", "password sent",
                                      "SNAFU"}));
  EXPECT_NE(waited->Stderr().find("Tilpaxo: SNAFU: no reply to the login from 127.0.0.1:" +
                                  std::to_string(port + 1) + " within 10 s\n"),
            std::string::npos)
      << waited->Stderr();
  EXPECT_GE(took, seconds(10));
  EXPECT_LT(took, seconds(20));

  auto stopped = Run({"--port", std::to_string(port)}, "pw");
  ASSERT_TRUE(stopped->WaitForStdoutLine(" password sent", seconds(10))) << stopped->Stdout();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto signalled = std::chrono::steady_clock::now();
  stopped->Signal(SIGTERM);
  const std::optional<int> stopCode = stopped->Wait(seconds(5));
  ASSERT_TRUE(stopCode.has_value()) << "deaf to SIGTERM: " << stopped->Stdout();
  EXPECT_EQ(*stopCode, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - signalled, seconds(3));
  const std::vector<std::string> messages = stopped->StdoutMessages();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(), "disconnected from server, my master :)");
}

}  // namespace
}  // namespace tilpaxo::testing
