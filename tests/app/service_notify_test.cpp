// tilpaxod under a service manager: what arrives on the manager's notify socket (here the test's
// own) while the station goes on the air or waits for files, and when it is stopped.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "nsv_fixture.h"
#include "source_sink.h"
#include "temp_dir.h"

namespace tilpaxo::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

// A datagram socket bound to a path, as systemd's NOTIFY_SOCKET is.
class NotifySocket {
 public:
  struct Message {
    Clock::time_point at;
    std::string text;
  };

  explicit NotifySocket(const std::string& path) : path_(path) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ok_ = fd_ >= 0 && path.size() < sizeof address.sun_path &&
          ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~NotifySocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Ok() const { return ok_; }
  const std::string& Path() const { return path_; }

  // Takes what arrives until `done` holds for a message or `limit` has passed; true when it held.
  template <typename Done>
  bool ReceiveUntil(Done done, Clock::duration limit) {
    const Clock::time_point deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      pollfd readable{fd_, POLLIN, 0};
      const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
      if (::poll(&readable, 1, static_cast<int>(left.count()) + 1) <= 0) continue;
      char buffer[4096];
      const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
      if (got < 0) continue;
      messages_.push_back({Clock::now(), std::string(buffer, static_cast<size_t>(got))});
      if (done(messages_.back().text)) return true;
    }
    return false;
  }

  const std::vector<Message>& Messages() const { return messages_; }
  std::string All() const {
    std::string all;
    for (const Message& message : messages_) all += "[" + message.text + "]\n";
    return all;
  }

 private:
  std::string path_;
  int fd_ = -1;
  bool ok_ = false;
  std::vector<Message> messages_;
};

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.rfind(prefix, 0) == 0;
}

class ServiceNotifyTest : public ::testing::Test {
 protected:
  std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& args,
                                      std::optional<std::string> watchdogUsec,
                                      std::optional<std::string> watchdogPid = std::nullopt) {
    return std::make_unique<ChildProcess>(
        TILPAXOD_EXE, ChildProcess::Options{args,
                                            {{"TILPAXO_PASSWORD", "notifyS3cret"},
                                             {"NOTIFY_SOCKET", socket_.Path()},
                                             {"WATCHDOG_USEC", watchdogUsec},
                                             {"WATCHDOG_PID", watchdogPid}}});
  }

  // SIGTERM: STOPPING=1 is the last word, and the run ends with status 0.
  void ExpectStoppingOnSigterm(ChildProcess& tilpaxod) {
    tilpaxod.Signal(SIGTERM);
    EXPECT_TRUE(
        socket_.ReceiveUntil([](const std::string& m) { return m == "STOPPING=1"; }, seconds(10)))
        << socket_.All();
    const std::optional<int> exitCode = tilpaxod.Wait(seconds(15));
    ASSERT_TRUE(exitCode.has_value());
    EXPECT_EQ(*exitCode, 0) << tilpaxod.Stderr();
    socket_.ReceiveUntil([](const std::string&) { return false; }, milliseconds(200));
    ASSERT_FALSE(socket_.Messages().empty());
    EXPECT_EQ(socket_.Messages().back().text, "STOPPING=1") << socket_.All();
  }

  TempDir dir_;
  NotifySocket socket_{dir_ / "notify"};
};

TEST_F(ServiceNotifyTest, OnTheAirItIsReadyReportsItsStatusAndIsAliveAtHalfTheTimeout) {
  ASSERT_TRUE(socket_.Ok());
  SourceSink sink;
  ASSERT_GT(sink.Port(), 0);
  NsvFileSpec spec;
  spec.sync.frameRate = 30;
  spec.frameCount = 30 * 60;
  spec.videoBytes = 300;
  spec.syncEvery = 30;
  WriteNsvFile(dir_ / "news.nsv", spec);
  constexpr auto kTimeout = seconds(2);
  auto tilpaxod = Start({"--port", std::to_string(sink.Port()), dir_ / "news.nsv"},
                        std::to_string(std::chrono::microseconds(kTimeout).count()));

  ASSERT_TRUE(socket_.ReceiveUntil([](const std::string& m) { return StartsWith(m, "READY=1"); },
                                   seconds(10)))
      << socket_.All() << tilpaxod->Stdout() << tilpaxod->Stderr();
  // Ready only once the login succeeded: the log says so first.
  EXPECT_NE(tilpaxod->Stdout().find("connected to server, preparing to stream..."),
            std::string::npos);
  EXPECT_EQ(socket_.Messages().back().text.rfind("READY=1\nSTATUS=On the air: news.nsv", 0), 0u)
      << socket_.All();
  const size_t ready = socket_.Messages().size();
  EXPECT_NE(tilpaxod->Stderr().find("tilpaxod: listeners: http://127.0.0.1:" +
                                    std::to_string(sink.Port()) + "/stream\n"),
            std::string::npos)
      << tilpaxod->Stderr();

  // Six seconds on the air.
  socket_.ReceiveUntil([](const std::string&) { return false; }, seconds(6));
  std::vector<Clock::time_point> alive;
  std::vector<std::string> statuses;
  for (size_t i = ready; i < socket_.Messages().size(); ++i) {
    const NotifySocket::Message& message = socket_.Messages()[i];
    if (message.text == "WATCHDOG=1") alive.push_back(message.at);
    if (StartsWith(message.text, "STATUS=")) statuses.push_back(message.text);
    EXPECT_FALSE(StartsWith(message.text, "READY=1")) << "ready twice";
  }
  ASSERT_GE(alive.size(), 4u) << socket_.All();
  for (size_t i = 1; i < alive.size(); ++i) {
    const auto gap = alive[i] - alive[i - 1];
    // At half the timeout: never so seldom that the manager would restart the station, never a
    // sign for every tick.
    EXPECT_GE(gap, kTimeout / 2 - milliseconds(100)) << i;
    EXPECT_LT(gap, kTimeout) << i;
  }
  ASSERT_GE(statuses.size(), 2u) << socket_.All();
  const std::string& last = statuses.back();
  EXPECT_EQ(last.rfind("STATUS=On the air: news.nsv (0:", 0), 0u) << last;
  for (const char* word : {" frames, 0:00:0", " kbit/s; behind ", " ms; 0 reconnects"}) {
    EXPECT_NE(last.find(word), std::string::npos) << word << " in " << last;
  }
  EXPECT_EQ(last.find("; 0 kbit/s"), std::string::npos) << "streams, yet no bit rate: " << last;
  ExpectStoppingOnSigterm(*tilpaxod);
}

// With nothing to stream yet the station is up all the same: ready, and its status says that it
// waits. The watchdog's timeout is long here: only the words are checked.
TEST_F(ServiceNotifyTest, WaitingForFilesItIsReadyAndSaysSo) {
  ASSERT_TRUE(socket_.Ok());
  const std::string empty = dir_.MakeDir("empty");
  auto tilpaxod = Start({"--port", "1", "--auto-add", empty}, std::nullopt);
  ASSERT_TRUE(socket_.ReceiveUntil([](const std::string& m) { return StartsWith(m, "READY=1"); },
                                   seconds(10)))
      << socket_.All() << tilpaxod->Stdout() << tilpaxod->Stderr();
  EXPECT_EQ(socket_.Messages().back().text,
            "READY=1\nSTATUS=Waiting for a valid *.nsv file in " + empty +
                "; 0 frames, 0:00:00; 0 kbit/s; behind 0 ms; 0 reconnects");
  ASSERT_TRUE(socket_.ReceiveUntil(
      [](const std::string& m) { return StartsWith(m, "STATUS=Waiting for a valid"); }, seconds(5)))
      << socket_.All();
  for (const NotifySocket::Message& message : socket_.Messages()) {
    EXPECT_NE(message.text, "WATCHDOG=1") << "no watchdog was asked for";
  }
  ExpectStoppingOnSigterm(*tilpaxod);
}

// A timeout meant for another process (WATCHDOG_PID) is not this one's: no signs of life.
TEST_F(ServiceNotifyTest, AWatchdogForAnotherProcessIsLeftAlone) {
  ASSERT_TRUE(socket_.Ok());
  SourceSink sink;
  ASSERT_GT(sink.Port(), 0);
  NsvFileSpec spec;
  spec.sync.frameRate = 30;
  spec.frameCount = 30 * 20;
  WriteNsvFile(dir_ / "clip.nsv", spec);
  auto tilpaxod = Start({"--port", std::to_string(sink.Port()), dir_ / "clip.nsv"}, "500000", "1");
  ASSERT_TRUE(socket_.ReceiveUntil([](const std::string& m) { return StartsWith(m, "READY=1"); },
                                   seconds(10)))
      << socket_.All() << tilpaxod->Stderr();
  socket_.ReceiveUntil([](const std::string& m) { return m == "WATCHDOG=1"; }, seconds(2));
  for (const NotifySocket::Message& message : socket_.Messages()) {
    EXPECT_NE(message.text, "WATCHDOG=1");
  }
  ExpectStoppingOnSigterm(*tilpaxod);
}

}  // namespace
}  // namespace tilpaxo::testing
