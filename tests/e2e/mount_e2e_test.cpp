// Stations on icecast2 mounts: a stock listen socket (no SHOUTcast one) takes two stations at once
// on /a.nsv and /b.nsv, beside a SHOUTcast station on the same server. Each listener gets its own
// station's frames, each mount shows its own titles, also after the server was killed and came
// back; a wrong password and a mount that another source holds say why.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "child_process.h"
#include "headless_run.h"
#include "icecast_server.h"
#include "icecast_status.h"
#include "loopback.h"
#include "nsv_fixture.h"
#include "nsv_parse.h"
#include "wait_until.h"

namespace tilpaxo::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

constexpr const char* kPassword = "m0untS3cretPw";
constexpr const char* kConnected = "connected to server, preparing to stream...";
constexpr std::string_view kSync = "NSVs";
constexpr int kFramesPerSecond = 30;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Opens `listener` on `path` as soon as the server serves that mount.
bool ListenTo(StreamListener& listener, int port, const std::string& path, Clock::duration limit) {
  return WaitUntil(
      [&] {
        std::string head;
        if (listener.Open(port, path, head)) return true;
        listener.Stop();
        std::this_thread::sleep_for(milliseconds(50));
        return false;
      },
      limit);
}

bool TitleShows(int port, const std::string& mount, const std::string& title,
                Clock::duration limit) {
  return WaitUntil([&] { return MountTitleOf(port, mount) == title; }, limit);
}

// A source of our own in icecast2's protocol that holds a mount, sending filler until it stops.
class MountHolder {
 public:
  ~MountHolder() { Stop(); }

  bool Take(int port, const std::string& mount, const std::string& password, std::string& answer) {
    fd_ = ConnectLoopback(port);
    if (fd_ < 0) return false;
    // "source:" and the password in Base64, written out here so that the test checks the link's
    // encoding against an independent one.
    std::string plain = "source:" + password;
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string encoded;
    for (size_t i = 0; i < plain.size(); i += 3) {
      uint32_t group = static_cast<uint8_t>(plain[i]) << 16;
      if (i + 1 < plain.size()) group |= static_cast<uint8_t>(plain[i + 1]) << 8;
      if (i + 2 < plain.size()) group |= static_cast<uint8_t>(plain[i + 2]);
      encoded += kDigits[group >> 18];
      encoded += kDigits[(group >> 12) & 63];
      encoded += i + 1 < plain.size() ? kDigits[(group >> 6) & 63] : '=';
      encoded += i + 2 < plain.size() ? kDigits[group & 63] : '=';
    }
    if (!SendAll(fd_, "PUT " + mount + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Basic " +
                          encoded + "\r\nContent-Type: video/nsv\r\n\r\n")) {
      return false;
    }
    char buffer[512];
    const ssize_t got = ::read(fd_, buffer, sizeof buffer);
    answer.assign(buffer, got > 0 ? static_cast<size_t>(got) : 0);
    if (answer.rfind("HTTP/1.0 200", 0) != 0) return false;
    feeding_ = std::thread([this] {
      const std::string filler(1400, 'x');
      while (!stop_ && SendAll(fd_, filler)) std::this_thread::sleep_for(milliseconds(100));
    });
    return true;
  }

  void Stop() {
    stop_ = true;
    if (feeding_.joinable()) feeding_.join();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread feeding_;
};

class MountE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(server_.Start(why)) << why;
    WriteFile(dir_.PathOf("password"), std::string(kPassword) + "\n");
  }

  std::unique_ptr<ChildProcess> Station(int port, const std::vector<std::string>& options) {
    return StartHeadless(port, dir_.PathOf("password"), options);
  }

  std::string MakeFile(const std::string& name, uint32_t tag, int lengthSeconds) {
    NsvFileSpec spec;
    spec.frameCount = lengthSeconds * kFramesPerSecond;
    spec.sync.frameRate = kFramesPerSecond;
    spec.videoBytes = 600;
    spec.syncEvery = kFramesPerSecond;
    spec.tag = tag;
    const std::string path = dir_.PathOf(name + ".nsv");
    WriteNsvFile(path, spec);
    return path;
  }

  IcecastServer server_{kPassword, IcecastServer::Options{true, 4}};
  TempDir dir_;
};

// The clip's bytes, made by nsvmux from one of ffmpeg's test sources.
Bytes MakeClip(const std::string& path, const std::string& source, int frequency) {
  std::string out, err;
  const int status =
      RunToEnd(NSVMUX_EXE,
               {"--lavfi", "--duration", "6", "--size", "160x120", "--fps", "30",
                source + "=size=160x120:rate=30[out0];sine=frequency=" + std::to_string(frequency) +
                    ":sample_rate=44100[out1]",
                path},
               out, err);
  EXPECT_EQ(status, 0) << err;
  const std::string text = ReadFile(path);
  return Bytes(text.begin(), text.end());
}

// From the listener's first sync frame to its last whole frame: a contiguous run of `clip`, that
// ffmpeg decodes.
void ExpectOwnFramesDecodable(const Bytes& body, const Bytes& clip, const std::string& path,
                              const std::string& what) {
  SCOPED_TRACE(what);
  const auto sync = std::search(body.begin(), body.end(), kSync.begin(), kSync.end());
  ASSERT_NE(sync, body.end()) << "no sync frame among " << body.size() << " bytes";
  const std::vector<FrameSeen> frames = ParseNsv(body, static_cast<size_t>(sync - body.begin()));
  ASSERT_FALSE(frames.empty());
  const Bytes received(
      body.begin() + static_cast<ptrdiff_t>(frames.front().offset),
      body.begin() + static_cast<ptrdiff_t>(frames.back().offset + frames.back().size));
  EXPECT_GE(LocateRun(clip, received), 0) << "not a run of this station's clip";
  EXPECT_GT(frames.size(), static_cast<size_t>(3 * kFramesPerSecond));
  WriteFile(path, std::string(received.begin(), received.end()));

  std::string out, err;
  ASSERT_EQ(RunToEnd("/usr/bin/ffmpeg",
                     {"-nostdin", "-v", "error", "-i", path, "-f", "framecrc", "-"}, out, err),
            0)
      << err;
  size_t decodedVideo = 0;
  for (size_t at = 0; (at = out.find("\n0,", at)) != std::string::npos; ++at) ++decodedVideo;
  EXPECT_GT(decodedVideo * 10, frames.size() * 9)
      << decodedVideo << " video frames decoded of " << frames.size() << " received\n"
      << err;
}

TEST_F(MountE2eTest, TwoMountStationsAndAShoutcastStationEachReachTheirOwnListeners) {
  const std::string alpha = dir_.PathOf("alpha.nsv");
  const std::string bravo = dir_.PathOf("bravo.nsv");
  const std::string charlie = dir_.PathOf("charlie.nsv");
  const Bytes alphaClip = MakeClip(alpha, "testsrc", 440);
  const Bytes bravoClip = MakeClip(bravo, "testsrc2", 660);
  const Bytes charlieClip = MakeClip(charlie, "smptebars", 880);
  ASSERT_FALSE(HasFailure());

  const int stock = server_.StockPort();
  // The mount typed after the host, with the Port option naming the server's one port; a pasted
  // stream address whose port wins over the Port option; the SHOUTcast login on the pair.
  auto a = Station(stock, {"--server", "127.0.0.1/a.nsv", alpha});
  auto b = Station(server_.Port(),
                   {"--server", "http://127.0.0.1:" + std::to_string(stock) + "/b.nsv", bravo});
  auto c = Station(server_.Port(), {charlie});

  StreamListener toA, toB, toC;
  ASSERT_TRUE(ListenTo(toA, stock, "/a.nsv", seconds(10))) << a->Stdout() << a->Stderr();
  ASSERT_TRUE(ListenTo(toB, stock, "/b.nsv", seconds(10))) << b->Stdout() << b->Stderr();
  ASSERT_TRUE(ListenTo(toC, server_.Port(), "/stream", seconds(10))) << c->Stdout();

  EXPECT_TRUE(TitleShows(stock, "/a.nsv", "alpha", seconds(5)))
      << MountTitleOf(stock, "/a.nsv").value_or("<none>");
  EXPECT_TRUE(TitleShows(stock, "/b.nsv", "bravo", seconds(5)))
      << MountTitleOf(stock, "/b.nsv").value_or("<none>");
  EXPECT_TRUE(TitleShows(stock, "/stream", "charlie", seconds(5)))
      << MountTitleOf(stock, "/stream").value_or("<none>");

  for (ChildProcess* station : {a.get(), b.get(), c.get()}) {
    EXPECT_EQ(station->Wait(seconds(30)), std::optional<int>(0)) << station->Stderr();
    const std::vector<std::string> messages = station->StdoutMessages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), kConnected), 1) << station->Stdout();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "meta SNAFU"), 0) << station->Stdout();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "title sent"), 1) << station->Stdout();
    EXPECT_FALSE(Contains(station->Stdout() + station->Stderr(), kPassword));
  }
  for (StreamListener* listener : {&toA, &toB, &toC}) {
    WaitUntil([&] { return listener->Ended(); }, seconds(5));
    listener->Stop();
  }
  ExpectOwnFramesDecodable(toA.Body(), alphaClip, dir_.PathOf("a-received.nsv"), "/a.nsv");
  ExpectOwnFramesDecodable(toB.Body(), bravoClip, dir_.PathOf("b-received.nsv"), "/b.nsv");
  ExpectOwnFramesDecodable(toC.Body(), charlieClip, dir_.PathOf("c-received.nsv"), "/stream");
}

TEST_F(MountE2eTest, EveryStationHealsAfterTheServerIsKilledAndRestarted) {
  const int stock = server_.StockPort();
  auto a = Station(stock, {"--server", "127.0.0.1/a.nsv", "--loop", MakeFile("alpha", 1, 4)});
  auto b = Station(stock, {"--server", "localhost/b.nsv", "--loop", MakeFile("bravo", 2, 4)});
  auto c = Station(server_.Port(), {"--loop", MakeFile("charlie", 3, 4)});
  const struct {
    const char* mount;
    const char* title;
  } mounts[] = {{"/a.nsv", "alpha"}, {"/b.nsv", "bravo"}, {"/stream", "charlie"}};
  for (const auto& m : mounts) {
    EXPECT_TRUE(TitleShows(stock, m.mount, m.title, seconds(10))) << m.mount;
  }

  server_.Kill();
  std::string why;
  ASSERT_TRUE(server_.Restart(why)) << why;
  // The watchdog tries every 5 s; each login sends the title again.
  for (const auto& m : mounts) {
    EXPECT_TRUE(TitleShows(stock, m.mount, m.title, seconds(20)))
        << m.mount << ": " << MountTitleOf(stock, m.mount).value_or("<none>");
  }
  StreamListener toA;
  ASSERT_TRUE(ListenTo(toA, stock, "/a.nsv", seconds(5)));
  EXPECT_TRUE(WaitUntil(
      [&] {
        const Bytes body = toA.Body();
        return std::search(body.begin(), body.end(), kSync.begin(), kSync.end()) != body.end();
      },
      seconds(5)));
  toA.Stop();

  for (ChildProcess* station : {a.get(), b.get(), c.get()}) {
    const std::vector<std::string> messages = station->StdoutMessages();
    EXPECT_GE(std::count(messages.begin(), messages.end(), "headers sent"), 2) << station->Stdout();
    ExpectPromptStop(*station, seconds(5));
  }
}

TEST_F(MountE2eTest, WrongPasswordSaysThePasswordWasRefused) {
  WriteFile(dir_.PathOf("wrong"), "not-the-password\n");
  auto station = StartHeadless(server_.StockPort(), dir_.PathOf("wrong"),
                               {"--server", "127.0.0.1/a.nsv", MakeFile("alpha", 1, 4)});
  EXPECT_EQ(station->Wait(seconds(15)), std::optional<int>(1)) << station->Stdout();
  const std::vector<std::string> messages = station->StdoutMessages();
  EXPECT_EQ(std::count(messages.begin(), messages.end(), kConnected), 0) << station->Stdout();
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "SNAFU"), 1) << station->Stdout();
  EXPECT_TRUE(Contains(station->Stderr(), "refused the password for /a.nsv")) << station->Stderr();
  EXPECT_FALSE(Contains(station->Stdout() + station->Stderr(), "not-the-password"));
}

// The station loses its connection while another source takes its mount: its logins are refused
// as in use, and it takes the mount back once the other source leaves.
TEST_F(MountE2eTest, MountHeldByAnotherSourceIsTakenOnceFree) {
  const int stock = server_.StockPort();
  auto station = Station(stock, {"--server", "127.0.0.1/a.nsv", "--loop", MakeFile("alpha", 1, 4)});
  ASSERT_TRUE(TitleShows(stock, "/a.nsv", "alpha", seconds(10))) << station->Stdout();

  // Held still, the station cannot log in again before the other source has the mount.
  station->Signal(SIGSTOP);
  server_.Kill();
  std::string why;
  ASSERT_TRUE(server_.Restart(why)) << why;
  MountHolder holder;
  std::string answer;
  ASSERT_TRUE(holder.Take(stock, "/a.nsv", kPassword, answer)) << answer;
  station->Signal(SIGCONT);

  EXPECT_TRUE(
      WaitUntil([&] { return Contains(station->Stderr(), "Mountpoint in use"); }, seconds(20)))
      << station->Stdout() << station->Stderr();
  EXPECT_TRUE(Contains(station->Stderr(), "refused the mount /a.nsv")) << station->Stderr();
  EXPECT_NE(MountTitleOf(stock, "/a.nsv"), std::optional<std::string>("alpha"));

  holder.Stop();
  EXPECT_TRUE(TitleShows(stock, "/a.nsv", "alpha", seconds(20)))
      << station->Stdout() << station->Stderr();
  ExpectPromptStop(*station, seconds(5));
}

}  // namespace
}  // namespace tilpaxo::testing
