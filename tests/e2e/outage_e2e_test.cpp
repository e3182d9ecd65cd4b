// Tilpaxo --headless through the outages an unattended station meets: a server that stops reading
// without closing (icecast2 stopped by SIGSTOP, a loopback sink that hangs after the login), ten
// outages of icecast2 in one run, and the title after every login as icecast2's status page shows
// it.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "frame_sink.h"
#include "headless_run.h"
#include "icecast_server.h"
#include "icecast_status.h"
#include "loopback.h"
#include "nsv_fixture.h"
#include "wait_until.h"

namespace tilpaxo::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

constexpr const char* kPassword = "0utagesPw";
constexpr int kFramesPerSecond = 30;
constexpr auto kQueueTimer = seconds(5);
constexpr auto kWriteLimit = seconds(10);
// The longest a login waits for the server's reply.
constexpr auto kReplyLimit = seconds(10);
const char* const kConnected = "connected to server, preparing to stream...";
const char* const kLoggedIn = "headers sent";
const char* const kLost = "Lost connection to server";
// How much resident memory may differ between two rounds of outages: the address sanitizer's
// quarantine holds on to freed memory for a while, so it grows a little with every round there.
#ifdef TILPAXO_SANITIZED
constexpr long kSettlingKib = 2048;
#else
constexpr long kSettlingKib = 256;
#endif

NsvFileSpec Clip(int lengthSeconds, size_t videoBytes, uint32_t tag) {
  NsvFileSpec spec;
  spec.frameCount = lengthSeconds * kFramesPerSecond;
  spec.sync.frameRate = kFramesPerSecond;
  spec.videoBytes = videoBytes;
  spec.syncEvery = kFramesPerSecond;
  spec.tag = tag;
  return spec;
}

// 900 KB/s, so that the kernel's buffers (up to 4 MiB on the sending side) fill within seconds
// when the server takes nothing.
NsvFileSpec LargeFrames(uint32_t tag) {
  return Clip(25, 30000, tag);
}

double Secs(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

long Count(const std::vector<std::string>& messages, const std::string& message) {
  return std::count(messages.begin(), messages.end(), message);
}

// Logins and losses in the order logged: "L" for each login, "X" for each loss.
std::string LoginsAndLosses(const std::vector<std::string>& messages) {
  std::string order;
  for (const std::string& message : messages) {
    if (message == kLoggedIn) order += 'L';
    if (message == kLost) order += 'X';
  }
  return order;
}

// After each login the open file's title goes out once the server has the source: the first title
// line after every "headers sent" is "title sent", before any loss.
void ExpectTitleAfterEveryLogin(const std::vector<std::string>& messages) {
  for (size_t i = 0; i < messages.size(); ++i) {
    if (messages[i] != kLoggedIn) continue;
    const auto next = std::find_if(
        messages.begin() + static_cast<long>(i) + 1, messages.end(),
        [](const std::string& m) { return m == "title sent" || m == "meta SNAFU" || m == kLost; });
    ASSERT_NE(next, messages.end()) << "no title after the login at line " << i;
    EXPECT_EQ(*next, "title sent") << "after the login at line " << i;
  }
}

// Bytes the kernel holds on Tilpaxo's connection to `remotePort` that the peer has not taken
// (tx_queue of /proc/PID/net/tcp); -1 when there is no such established connection.
long UnsentBytes(pid_t pid, int remotePort) {
  std::ifstream table("/proc/" + std::to_string(pid) + "/net/tcp");
  std::string line;
  std::getline(table, line);  // column names
  char wanted[8];
  std::snprintf(wanted, sizeof wanted, ":%04X", remotePort);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues;
    if (!(fields >> slot >> local >> remote >> state >> queues)) continue;
    if (state != "01" || !remote.ends_with(wanted)) continue;
    return std::stol(queues.substr(0, queues.find(':')), nullptr, 16);
  }
  return -1;
}

// Waits until the connection to `remotePort` has unsent bytes that stay put for a second: the
// peer takes nothing and the sender's buffer is full, so the program's frame write is waiting.
bool WaitForStalledWrite(pid_t pid, int remotePort, Clock::duration limit) {
  long last = -1;
  Clock::time_point since = Clock::now();
  return WaitUntil(
      [&] {
        const long unsent = UnsentBytes(pid, remotePort);
        if (unsent != last) {
          last = unsent;
          since = Clock::now();
        }
        return unsent > 0 && Clock::now() - since >= seconds(1);
      },
      limit);
}

class OutageE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(server_.Start(why)) << why;
    WriteFile(dir_.PathOf("password"), std::string(kPassword) + "\n");
  }

  std::unique_ptr<ChildProcess> StartTilpaxo(const std::vector<std::string>& options) {
    return StartHeadless(server_.Port(), dir_.PathOf("password"), options);
  }

  // Polls the status page until the mount shows `title`; the last title seen otherwise.
  std::optional<std::string> WaitForTitle(const std::string& title, Clock::duration limit) {
    std::optional<std::string> seen;
    WaitUntil(
        [&] {
          seen = MountTitle(server_.Port());
          return seen == title;
        },
        limit);
    return seen;
  }

  IcecastServer server_{kPassword};
  TempDir dir_;
};

// The title before the first login finds no source on the server and is refused; the one sent
// after the login is what listeners see, and a restarted server gets it again after the new login.
TEST_F(OutageE2eTest, TitleShowsSoonAfterTheStartAndAgainAfterTheServerCameBack) {
  const std::string title = "Evening news";
  const std::string clip = dir_.PathOf(title + ".nsv");
  WriteNsvFile(clip, Clip(40, 300, 1));

  const Clock::time_point started = Clock::now();
  auto tilpaxo = StartTilpaxo({clip});
  ASSERT_TRUE(tilpaxo->WaitForStdoutLine(kConnected, seconds(10))) << tilpaxo->Stdout();
  EXPECT_EQ(WaitForTitle(title, seconds(5)).value_or("<no title>"), title) << tilpaxo->Stdout();
  std::cout << "title shown " << Secs(Clock::now() - started) << " s after the start" << std::endl;
  EXPECT_LE(Clock::now() - started, seconds(5));

  server_.Kill();
  ASSERT_TRUE(tilpaxo->WaitForStdoutLine(kLost, seconds(10))) << tilpaxo->Stdout();
  std::string why;
  ASSERT_TRUE(server_.Restart(why)) << why;
  EXPECT_EQ(MountTitle(server_.Port()), std::nullopt) << "a title on a server just started";
  ASSERT_TRUE(WaitUntil([&] { return tilpaxo->CountStdoutLinesEndingWith(kLoggedIn) >= 2; },
                        kQueueTimer + seconds(5)))
      << tilpaxo->Stdout();
  const Clock::time_point loggedInAgain = Clock::now();
  EXPECT_EQ(WaitForTitle(title, seconds(5)).value_or("<no title>"), title) << tilpaxo->Stdout();
  std::cout << "title shown again " << Secs(Clock::now() - loggedInAgain)
            << " s after the new login" << std::endl;

  ExpectPromptStop(*tilpaxo, seconds(2));
  const std::vector<std::string> messages = tilpaxo->StdoutMessages();
  const auto firstTitle = std::find_if(messages.begin(), messages.end(), [](const std::string& m) {
    return m == "title sent" || m == "meta SNAFU";
  });
  ASSERT_NE(firstTitle, messages.end());
  // None before the first login: the server has no source to give it to.
  EXPECT_GT(firstTitle - messages.begin(),
            std::find(messages.begin(), messages.end(), kLoggedIn) - messages.begin());
  ExpectTitleAfterEveryLogin(messages);
  EXPECT_EQ(LoginsAndLosses(messages), "LXL") << tilpaxo->Stdout();
}

// icecast2 stopped (as a frozen host) takes nothing and closes nothing: the frame write gives up
// after the write limit, the loss is logged once, and when the server runs again the watchdog's
// login brings the stream back, with the frames that follow those heard before.
TEST_F(OutageE2eTest, ServerStoppedLongerThanTheWriteLimitIsLostOnceAndStreamsAgainWhenContinued) {
  const std::string clip = dir_.PathOf("clip.nsv");
  const NsvFile fixture = WriteNsvFile(clip, LargeFrames(2));
  const std::vector<uint8_t> sent = fixture.Concatenation();
  const std::vector<size_t> frameEnds = fixture.FrameEnds();

  auto tilpaxo = StartTilpaxo({clip});
  ASSERT_TRUE(tilpaxo->WaitForStdoutLine(kConnected, seconds(10))) << tilpaxo->Stdout();
  StreamListener before;
  ASSERT_TRUE(ListenWhenMounted(before, server_.Port(), seconds(5))) << tilpaxo->Stdout();
  std::this_thread::sleep_for(seconds(2));

  const pid_t icecast = server_.Pid();
  struct Continue {
    pid_t pid;
    ~Continue() { ::kill(pid, SIGCONT); }
  } continueAtTheEnd{icecast};
  ASSERT_EQ(::kill(icecast, SIGSTOP), 0);
  const Clock::time_point stopped = Clock::now();
  ASSERT_TRUE(tilpaxo->WaitForStdoutLine(kLost, kWriteLimit + seconds(20))) << tilpaxo->Stdout();
  const Clock::time_point lost = Clock::now();
  std::cout << "loss logged " << Secs(lost - stopped) << " s after the server stopped" << std::endl;
  EXPECT_GE(lost - stopped, kWriteLimit) << "a write failed before the write limit";
  EXPECT_TRUE(tilpaxo->Running()) << tilpaxo->Stderr();
  // Stopped a while longer, so that a watchdog login meets the stopped server too.
  std::this_thread::sleep_for(seconds(3));
  ASSERT_EQ(::kill(icecast, SIGCONT), 0);
  const Clock::time_point continued = Clock::now();

  ASSERT_TRUE(WaitUntil([&] { return tilpaxo->CountStdoutLinesEndingWith(kLoggedIn) >= 2; },
                        kQueueTimer + kReplyLimit + seconds(10)))
      << tilpaxo->Stdout();
  std::cout << "new login " << Secs(Clock::now() - continued) << " s after the server continued"
            << std::endl;
  // icecast2 answers a login as soon as it has read the password, before it gives the mount to the
  // new source, and the old source keeps the mount until icecast2 reads the reset of its
  // connection: a listener that came now could join the old source, hear what was left of it and
  // be closed with it. The listener from before hears the old source to its end; icecast2 closes
  // it when that source goes.
  ASSERT_TRUE(WaitUntil([&] { return before.Ended(); }, seconds(10)))
      << "the old source still holds the mount";
  before.Stop();
  StreamListener after;
  ASSERT_TRUE(ListenWhenMounted(after, server_.Port(), seconds(10))) << tilpaxo->Stdout();
  std::this_thread::sleep_for(seconds(2));
  // A server just continued on a busy machine may pass the first frames on late: wait for ten
  // frames rather than for a time.
  WaitUntil([&] { return after.Body().size() >= 10 * 30000u || after.Ended(); }, seconds(15));
  const bool afterClosed = after.Ended();
  after.Stop();
  ASSERT_TRUE(tilpaxo->Running()) << tilpaxo->Stderr();

  // Before and after are each a run of the file, and the second begins after the first ends.
  const std::vector<uint8_t> heardBefore = before.Body();
  const std::vector<uint8_t> heardAfter = after.Body();
  ASSERT_FALSE(heardBefore.empty());
  ASSERT_GE(heardAfter.size(), 10 * 30000u)
      << "frames do not flow after the new login"
      << (afterClosed ? " (the server closed the listener)" : "") << "; the station said:\n"
      << tilpaxo->Stdout();
  const int64_t startBefore = LocateRun(sent, heardBefore);
  const int64_t startAfter = LocateRun(sent, heardAfter);
  ASSERT_GE(startBefore, 0) << "what was heard before the stop is not a run of the file";
  ASSERT_GE(startAfter, 0) << "what was heard after the new login is not a run of the file";
  const size_t endBefore = static_cast<size_t>(startBefore) + heardBefore.size();
  EXPECT_GE(static_cast<size_t>(startAfter), endBefore)
      << "frame " << FrameAt(frameEnds, static_cast<size_t>(startAfter))
      << " heard again; heard before up to frame " << FrameAt(frameEnds, endBefore - 1);

  ExpectPromptStop(*tilpaxo, seconds(2));
  const std::vector<std::string> messages = tilpaxo->StdoutMessages();
  EXPECT_EQ(Count(messages, kLost), 1) << tilpaxo->Stdout();
  EXPECT_EQ(LoginsAndLosses(messages), "LXL") << tilpaxo->Stdout();
  EXPECT_EQ(Count(messages, clip + " done"), 0);
  // The operator learns why: the write that took nothing.
  EXPECT_NE(tilpaxo->Stderr().find("took nothing for 10000 ms"), std::string::npos)
      << tilpaxo->Stderr();
}

// Ten outages in one run, a few seconds apart: each is logged once, the watchdog logs in within its
// interval after the server is back, a listener hears the next frames of the same file (never one
// heard before), the title is back, and memory and descriptors stay level.
TEST_F(OutageE2eTest, TenOutagesInOneRunEachRecoveredWithTheNextFramesAndTheTitle) {
  constexpr int kOutages = 10;
  const std::string title = "Night shift";
  const std::string clip = dir_.PathOf(title + ".nsv");
  const NsvFile fixture = WriteNsvFile(clip, Clip(240, 300, 3));
  const std::vector<uint8_t> sent = fixture.Concatenation();
  const std::vector<size_t> frameEnds = fixture.FrameEnds();

  auto tilpaxo = StartTilpaxo({clip});
  ASSERT_TRUE(tilpaxo->WaitForStdoutLine(kConnected, seconds(10))) << tilpaxo->Stdout();

  struct Heard {
    size_t start;  // where in the file the listener's bytes begin, and end
    size_t end;
  };
  std::vector<Heard> heard;
  std::vector<long> rss;
  std::vector<int> descriptors;
  std::vector<double> loginDelays;  // from the server back to the watchdog's login
  for (int round = 0; round <= kOutages; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    StreamListener listener;
    ASSERT_TRUE(ListenWhenMounted(listener, server_.Port(), seconds(5))) << tilpaxo->Stdout();
    ASSERT_EQ(WaitForTitle(title, seconds(5)).value_or("<no title>"), title) << tilpaxo->Stdout();
    std::this_thread::sleep_for(milliseconds(1500));
    ASSERT_TRUE(tilpaxo->Running()) << tilpaxo->Stderr();
    rss.push_back(tilpaxo->ResidentKib());
    descriptors.push_back(tilpaxo->OpenDescriptors());

    // The listener hears up to the kill: the server closes it.
    if (round < kOutages) server_.Kill();
    WaitUntil([&] { return listener.Ended(); }, seconds(2));
    listener.Stop();
    const std::vector<uint8_t> body = listener.Body();
    ASSERT_GE(body.size(), 1400u) << "round " << round << ": nothing heard";
    const int64_t start = LocateRun(sent, body);
    ASSERT_GE(start, 0) << "what was heard is not a run of the file";
    heard.push_back({static_cast<size_t>(start), static_cast<size_t>(start) + body.size()});
    if (round == kOutages) break;

    ASSERT_TRUE(
        WaitUntil([&] { return tilpaxo->CountStdoutLinesEndingWith(kLost) > round; }, seconds(10)))
        << tilpaxo->Stdout();
    // Down for half a second to over a queue-timer period, so that some rounds meet failed
    // logins before the server is back.
    std::this_thread::sleep_for(milliseconds(500 + 2500 * (round % 3)));
    std::string why;
    ASSERT_TRUE(server_.Restart(why)) << why;
    const Clock::time_point back = Clock::now();
    ASSERT_TRUE(
        WaitUntil([&] { return tilpaxo->CountStdoutLinesEndingWith(kLoggedIn) > round + 1; },
                  kQueueTimer + seconds(5)))
        << tilpaxo->Stdout();
    loginDelays.push_back(Secs(Clock::now() - back));
    EXPECT_LE(Clock::now() - back, kQueueTimer + seconds(2)) << "the watchdog was late";
    EXPECT_EQ(tilpaxo->CountStdoutLinesEndingWith(kLost), round + 1) << tilpaxo->Stdout();
  }
  ASSERT_EQ(heard.size(), static_cast<size_t>(kOutages + 1));

  std::ostringstream figures;
  for (size_t i = 0; i < heard.size(); ++i) {
    figures << "round " << i << ": frames " << FrameAt(frameEnds, heard[i].start) << ".."
            << FrameAt(frameEnds, heard[i].end - 1) << ", VmRSS " << rss[i] << " KiB, "
            << descriptors[i] << " fds";
    if (i < loginDelays.size()) figures << ", login " << loginDelays[i] << " s after restart";
    figures << "\n";
  }
  std::cout << figures.str() << std::flush;

  // Each round hears the frames after the last round's, never one of them again, and not a later
  // part of the file. Between lie what icecast2 held unrelayed at the kill (up to about a second
  // here), the frames passed until the new connection's first sync frame (up to a second) and
  // what the server drops right after a login: under two seconds of frames, where a file that
  // ran on through the outages of three seconds and more would skip at least those.
  for (size_t i = 1; i < heard.size(); ++i) {
    const size_t lastBefore = FrameAt(frameEnds, heard[i - 1].end - 1);
    const size_t firstAfter = FrameAt(frameEnds, heard[i].start);
    EXPECT_GE(heard[i].start, heard[i - 1].end)
        << "round " << i << " heard frame " << firstAfter << " again; the round before ended at "
        << lastBefore;
    EXPECT_LT(firstAfter, lastBefore + 2 * kFramesPerSecond)
        << "round " << i << " skipped ahead from frame " << lastBefore;
  }
  // Level from round 2 on, once the first reconnects have settled.
  ASSERT_GT(rss[2], 0);
  ASSERT_GT(descriptors[2], 0);
  EXPECT_LE(rss[kOutages], rss[2] + kSettlingKib) << figures.str();
  EXPECT_LE(descriptors[kOutages], descriptors[2]) << figures.str();

  ExpectPromptStop(*tilpaxo, seconds(2));
  const std::vector<std::string> messages = tilpaxo->StdoutMessages();
  std::string expected = "L";
  for (int i = 0; i < kOutages; ++i) expected += "XL";
  EXPECT_EQ(LoginsAndLosses(messages), expected) << tilpaxo->Stdout();
  ExpectTitleAfterEveryLogin(messages);
  EXPECT_EQ(Count(messages, clip + " done"), 0) << "the clip ran out: make it longer";
}

// A loopback server that answers the login and then never reads, once. Whatever the stream's rate,
// and however far the system lets the buffers between grow, the loss is logged once within 20 s of
// the server's last read (not before the write limit), and the watchdog's new login streams whole
// frames again.
TEST(HungSinkE2eTest, ServerThatStopsReadingAfterTheLoginIsLostOnceWithin20sAndStreamsAgain) {
  const struct {
    const char* name;
    NsvFileSpec clip;
  } cases[] = {
      {"400 kbit/s", Clip(40, 1600, 4)},
      {"7 Mbit/s", LargeFrames(6)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir.PathOf("password"), std::string(kPassword) + "\n");
    const std::string clip = dir.PathOf("clip.nsv");
    const NsvFile fixture = WriteNsvFile(clip, c.clip);
    const int port = FreePortPair();
    ASSERT_GT(port, 0);
    const int listener = ListenOn(port + 1);
    ASSERT_GE(listener, 0);
    FrameSink sink(listener, FrameSink::AfterLogin::StopReadingFirst);

    auto tilpaxo = StartHeadless(port, dir.PathOf("password"), {"--no-title", clip});
    ASSERT_TRUE(tilpaxo->WaitForStdoutLine(kConnected, seconds(10))) << tilpaxo->Stdout();
    const Clock::time_point lastRead = sink.FirstLogin();
    ASSERT_TRUE(tilpaxo->WaitForStdoutLine(kLost, seconds(40))) << tilpaxo->Stdout();
    const Clock::time_point lost = Clock::now();
    std::cout << c.name << ": loss logged " << Secs(lost - lastRead)
              << " s after the server's last read" << std::endl;
    EXPECT_LE(lost - lastRead, seconds(20));
    EXPECT_GE(lost - lastRead, kWriteLimit - seconds(1)) << "gave up before the write limit";
    ASSERT_TRUE(WaitUntil([&] { return sink.Logins() >= 2; }, kQueueTimer + seconds(5)))
        << tilpaxo->Stdout();
    // Frames reach the second connection, whole and in order.
    ASSERT_TRUE(
        WaitUntil([&] { return sink.Arrivals().size() >= 2 * kFramesPerSecond; }, seconds(10)))
        << tilpaxo->Stdout();

    ExpectPromptStop(*tilpaxo, seconds(2));
    sink.Stop();
    EXPECT_FALSE(sink.Damaged());
    const std::vector<uint8_t> stream = sink.Stream();
    const int64_t start = LocateRun(fixture.Concatenation(), stream);
    EXPECT_GE(start, 0) << "the second connection's bytes are not a run of the file";
    const std::vector<std::string> messages = tilpaxo->StdoutMessages();
    EXPECT_EQ(Count(messages, kLost), 1) << tilpaxo->Stdout();
    EXPECT_EQ(LoginsAndLosses(messages), "LXL") << tilpaxo->Stdout();
    EXPECT_EQ(sink.Logins(), 2);
    EXPECT_NE(tilpaxo->Stderr().find("took nothing for 10000 ms"), std::string::npos)
        << tilpaxo->Stderr();
  }
}

// A stop signal while a frame write waits on a server that takes nothing ends the run at once,
// not when the write limit runs out.
TEST(HungSinkE2eTest, StopSignalDuringAStalledWriteEndsTheRunPromptly) {
  TempDir dir;
  WriteFile(dir.PathOf("password"), std::string(kPassword) + "\n");
  const std::string clip = dir.PathOf("clip.nsv");
  WriteNsvFile(clip, LargeFrames(5));
  const int port = FreePortPair();
  ASSERT_GT(port, 0);
  const int listener = ListenOn(port + 1);
  ASSERT_GE(listener, 0);
  FrameSink sink(listener, FrameSink::AfterLogin::StopReading);

  auto tilpaxo = StartHeadless(port, dir.PathOf("password"), {"--no-title", clip});
  ASSERT_TRUE(tilpaxo->WaitForStdoutLine(kConnected, seconds(10))) << tilpaxo->Stdout();
  ASSERT_TRUE(WaitForStalledWrite(tilpaxo->Pid(), port + 1, seconds(20)))
      << "the sender's buffer never filled";
  ExpectPromptStop(*tilpaxo, seconds(2));
  EXPECT_EQ(Count(tilpaxo->StdoutMessages(), kLost), 0) << tilpaxo->Stdout();
}

}  // namespace
}  // namespace tilpaxo::testing
