#include "net/live_source.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "common/defaults.h"
#include "fake_clock.h"
#include "fake_live_options.h"
#include "link_fixture.h"
#include "net/live_listener.h"
#include "net/live_password.h"
#include "nsv_fixture.h"
#include "served_port_fixture.h"

namespace tilpaxo::testing {
namespace {

using std::chrono::milliseconds;

const std::string kGoodLogin = "s3cret\r\r\ncontent-type:video/nsv\r\r\nicy-name:live\r\r\n\r\n";

std::string Text(const Bytes& bytes) {
  return {bytes.begin(), bytes.end()};
}

class LiveSourceTest : public LinkTest {
 protected:
  void SetUp() override {
    port = FreePortPair();
    ASSERT_GT(port, 0);
    MakeLink();
    options.password = "s3cret";
    live = std::make_unique<LiveListener>(
        options.Options(), log, clock,
        [this](const std::string& title) { link->SendTitle(title); });
    live->SetBasePort(port);
    live->SetLiveInput(&source);
    live->StartListening();
  }

  // One round of the host's event loop on the second port: the served connection or the listening
  // socket, and the listening socket that turns away further connections.
  void ServeOnce(int timeoutMs) {
    SimpleServer& server = live->IdSimpleServer2();
    pollfd watched[2] = {{server.WatchedFd(), POLLIN, 0}, {server.WaitingFd(), POLLIN, 0}};
    if (::poll(watched, 2, timeoutMs) <= 0) return;
    if (watched[0].fd >= 0 && watched[0].revents != 0) server.Readable();
    if (watched[1].fd >= 0 && watched[1].revents != 0) server.WaitingReadable();
  }
  bool ServeUntil(const std::function<bool()>& done, milliseconds limit = milliseconds(5000)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      ServeOnce(5);
    }
    return true;
  }
  void ServeFor(milliseconds time) {
    ServeUntil([] { return false; }, time);
  }
  bool Logs(const std::string& line) {
    for (const std::string& logged : Logged()) {
      if (logged == line) return true;
    }
    return false;
  }
  // Serves until the port has closed `peer`'s connection; what it was sent.
  std::string ReplyUntilClosed(TestPeer& peer) {
    std::string reply;
    bool closed = false;
    EXPECT_TRUE(ServeUntil([&] {
      closed = peer.ReadUntilClosed(reply, milliseconds(1));
      return closed;
    }));
    return reply;
  }
  // Takes every whole frame waiting.
  std::vector<Bytes> TakeFrames() {
    std::vector<Bytes> frames;
    while (NsvFrame* frame = source.NextLiveFrame()) {
      frames.push_back(frame->bytes);
      source.PopLiveFrame();
    }
    return frames;
  }
  // A peer that has logged in and read the reply.
  std::unique_ptr<TestPeer> LoggedIn() {
    auto peer = std::make_unique<TestPeer>(port + 1);
    EXPECT_TRUE(peer->Send(kGoodLogin));
    EXPECT_TRUE(ServeUntil([this] { return source.LiveSession() != 0; }));
    return peer;
  }

  int port = -1;
  FakeClock clock;
  FakeLiveOptions options;
  LiveSource source{options.Options().password, log, clock};
  std::unique_ptr<LiveListener> live;
};

TEST_F(LiveSourceTest, PasswordIsCheckedExactly) {
  struct Case {
    std::string sent;
    bool accepted;
  };
  const Case cases[] = {
      {"s3cret\r\r\n", true},                            // as this program's link sends it
      {"s3cret\r\n", true},                              // as other encoders do
      {"s3cret\n", true},       {"s3cre\r\r\n", false},  // a prefix
      {"s3crets\r\r\n", false},                          // a longer one
      {"s3cret \r\r\n", false},                          // blanks count
      {"S3CRET\r\r\n", false},                           // so does case
      {"\r\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent);
    ui.log.clear();
    clock.Advance(LiveDoor::kMinuteMs);  // no guesses counted from the case before
    TestPeer peer(port + 1);
    ASSERT_TRUE(peer.Send(c.sent));
    std::string reply;
    if (c.accepted) {
      ASSERT_TRUE(ServeUntil([this] { return Logs("live source logged in"); }));
      peer.Close();
      ServeUntil([this] { return !live->IdSimpleServer2().Serving(); });
      EXPECT_TRUE(Logs("live source ended: its connection ended during its login"));
    } else {
      ASSERT_TRUE(ServeUntil(
          [this] { return Logs("live source refused: wrong password from 127.0.0.1"); }));
      EXPECT_TRUE(peer.ReadUntilClosed(reply));
      EXPECT_EQ(reply, LiveSource::kRefused);
    }
    ServeUntil([this] { return !live->IdSimpleServer2().Serving(); });
  }
}

TEST_F(LiveSourceTest, ThisProgramsOwnLinkLogsInToIt) {
  FakeWindow encoderUi;
  Log encoderLog = FixedTimeLog(encoderUi);
  FakeLogin encoderLogin;
  encoderLogin.password = "s3cret";
  encoderLogin.headerLines = {"content-type:video/nsv", "icy-name:live"};
  encoderUi.onPump = [this] { ServeOnce(0); };
  ServerLink encoder(LinkHost{encoderLogin, [&] { return encoderUi.ProcessMessages(); }, {}},
                     encoderLog, kFast);
  encoder.SetEndpoints("127.0.0.1", port, port + 1);
  ASSERT_TRUE(encoder.ConnectSource());
  EXPECT_EQ(encoderUi.LogMessages().back(), "headers sent");

  // Its frames, written as the engine writes them, come out whole.
  const Bytes sync = SyncFrame(XvidSync(), 500, 40);
  const Bytes other = NonSyncFrame(300, 20);
  encoder.WriteFrame(sync);
  encoder.WriteFrame(other);
  ASSERT_TRUE(ServeUntil([this] { return source.LiveSession() != 0; }));
  std::vector<Bytes> frames;
  ASSERT_TRUE(ServeUntil([&] {
    for (Bytes& frame : TakeFrames()) frames.push_back(std::move(frame));
    return frames.size() == 2;
  }));
  EXPECT_EQ(frames, (std::vector<Bytes>{sync, other}));

  // The wrong password: the link fails and says why.
  encoder.DisconnectSource();
  ServeUntil([this] { return !live->IdSimpleServer2().Serving(); });
  encoderLogin.password = "guess";
  EXPECT_FALSE(encoder.ConnectSource());
  EXPECT_FALSE(encoder.SourceConnected());
}

TEST_F(LiveSourceTest, SecondSourceIsTurnedAwayWhileTheFirstIsOn) {
  const auto first = LoggedIn();
  ASSERT_NE(source.LiveSession(), 0u);
  TestPeer second(port + 1);
  ASSERT_TRUE(second.Send(kGoodLogin));
  std::string reply;
  bool closed = false;
  ASSERT_TRUE(ServeUntil([&] {
    closed = second.ReadUntilClosed(reply, milliseconds(1));
    return closed;
  }));
  EXPECT_EQ(reply, "");  // not a word to a peer whose password nobody checked
  EXPECT_TRUE(Logs("live source refused: another live source is connected"));

  // The first goes on.
  const Bytes sync = SyncFrame(XvidSync(), 100, 4);
  ASSERT_TRUE(first->Send(Text(sync)));
  ASSERT_TRUE(ServeUntil([this] { return source.NextLiveFrame() != nullptr; }));
  EXPECT_EQ(TakeFrames(), std::vector<Bytes>{sync});
}

TEST_F(LiveSourceTest, DisconnectMidFrameKeepsTheWholeFramesAndDropsThePartOne) {
  const auto peer = LoggedIn();
  const uint64_t session = source.LiveSession();
  const Bytes sync = SyncFrame(XvidSync(), 700, 40);
  const Bytes other = NonSyncFrame(300, 20);
  ASSERT_TRUE(peer->Send(Text(Concat({sync, other})) + Text(sync).substr(0, 100)));
  ASSERT_TRUE(ServeUntil([this] {
    NsvFrame* frame = source.NextLiveFrame();
    return frame != nullptr && frame->sync && source.LiveSession() != 0;
  }));
  ServeFor(milliseconds(50));
  peer->Close();
  ASSERT_TRUE(ServeUntil([this] { return !live->IdSimpleServer2().Serving(); }));
  EXPECT_TRUE(
      Logs("live source ended: its connection ended in the middle of a frame, which is dropped"));
  // The source stays on until its whole frames were taken, then goes off.
  EXPECT_EQ(source.LiveSession(), session);
  EXPECT_EQ(TakeFrames(), (std::vector<Bytes>{sync, other}));
  EXPECT_EQ(source.LiveSession(), 0u);
  EXPECT_EQ(source.NextLiveFrame(), nullptr);
}

TEST_F(LiveSourceTest, SilenceJunkAndRefusalEndTheSource) {
  struct Case {
    const char* name;
    std::function<void(TestPeer&)> act;
    std::string line;
    size_t framesLeft;
  };
  const Bytes sync = SyncFrame(XvidSync(), 100, 4);
  const Case cases[] = {
      {"silent after its login",
       [&](TestPeer&) {
         clock.Advance(LiveSource::kSilenceLimitMs - 1);
         source.CheckSilence();
         EXPECT_TRUE(live->IdSimpleServer2().Serving());
         clock.Advance(1);
         source.CheckSilence();
       },
       "live source ended: it sent no whole frame for 5 s", 0},
      {"junk after a frame",
       [&](TestPeer& peer) { ASSERT_TRUE(peer.Send(Text(sync) + std::string(64, 'x'))); },
       "live source ended: it sent bytes that are no NSV frame", 1},
      {"format refused",
       [&](TestPeer& peer) {
         ASSERT_TRUE(peer.Send(Text(sync)));
         ASSERT_TRUE(ServeUntil([this] { return source.NextLiveFrame() != nullptr; }));
         source.RefuseLive("its picture size 1x1 differs from the stream's 320x240");
       },
       "live source refused: its picture size 1x1 differs from the stream's 320x240", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui.log.clear();
    const auto peer = LoggedIn();
    c.act(*peer);
    ASSERT_TRUE(ServeUntil([&] { return Logs(c.line); }));
    EXPECT_TRUE(peer->ClosedWithin(milliseconds(5000)));
    EXPECT_EQ(TakeFrames().size(), c.framesLeft);
    EXPECT_EQ(source.LiveSession(), 0u);
    ServeUntil([this] { return !live->IdSimpleServer2().Serving(); });
  }
}

TEST_F(LiveSourceTest, LoginThatIsSilentOrEndlessIsRefused) {
  {
    TestPeer peer(port + 1);
    ASSERT_TRUE(ServeUntil([this] { return live->IdSimpleServer2().Serving(); }));
    clock.Advance(SimpleServer::kLoginLimitMs);
    live->CheckIdle();
    EXPECT_TRUE(
        Logs("live source refused: a connection from 127.0.0.1 did not log in within 10 s"));
    EXPECT_TRUE(peer.ClosedWithin(milliseconds(5000)));
  }
  ServeUntil([this] { return !live->IdSimpleServer2().Serving(); });
  {
    TestPeer peer(port + 1);
    ASSERT_TRUE(peer.Send("s3cret\r\n" + std::string(LiveSource::kMaxLoginBytes, 'h')));
    ASSERT_TRUE(ServeUntil(
        [this] { return Logs("live source refused: its login is longer than 16384 bytes"); }));
    EXPECT_TRUE(peer.ClosedWithin(milliseconds(5000)));
    EXPECT_EQ(source.LiveSession(), 0u);
  }
}

// Hostile logins against the real listener: none gets in, and none keeps the encoder out for long.
TEST_F(LiveSourceTest, HostileLoginsNeitherGetInNorKeepTheEncoderOut) {
  const std::string notOwn = "live source refused: the station's password is not one of its own: ";
  struct Case {
    const char* name;
    std::function<void()> run;
  };
  const auto passwordAnyoneCouldGive = [&](const std::string& password, const std::string& why) {
    options.password = password;
    // The ports do not open with it...
    LiveListener other(options.Options(), log, clock, [](const std::string&) {});
    const int otherPort = FreePortPair();
    other.SetBasePort(otherPort);
    options.waitForLive = true;
    EXPECT_THROW(other.WaitForLiveClick(), LivePasswordRefused);
    EXPECT_FALSE(PortAnswers(otherPort) || PortAnswers(otherPort + 1));
    // ...and ports already open let no one in with it.
    TestPeer peer(port + 1);
    ASSERT_TRUE(peer.Send(password + "\r\r\n" + kGoodLogin.substr(kGoodLogin.find('\n') + 1)));
    EXPECT_EQ(ReplyUntilClosed(peer), LiveSource::kRefused);
    EXPECT_EQ(Logged(), Lines{notOwn + why});
    EXPECT_EQ(source.LiveSession(), 0u);
  };
  const Case cases[] = {
      {"empty password", [&] { passwordAnyoneCouldGive("", "the password is empty"); }},
      {"built-in password",
       [&] {
         passwordAnyoneCouldGive(defaults::kPassword,
                                 "the password is the built-in one, which anyone can read in the "
                                 "program");
       }},
      {"a byte a second, never a whole line",
       [&] {
         TestPeer peer(port + 1);
         for (int second = 0; second < 10; ++second) {
           ASSERT_TRUE(peer.Send("s"));
           ServeFor(milliseconds(20));
           clock.Advance(1000);
           live->CheckIdle();
         }
         EXPECT_EQ(ReplyUntilClosed(peer), "");
         EXPECT_EQ(Logged(),
                   Lines{"live source refused: a connection from 127.0.0.1 did not log in "
                         "within 10 s"});
       }},
      {"guessing",
       [&] {
         // Three guesses a minute are answered; later ones are closed unheard, and the log gets
         // the first line and then a summary.
         for (int guess = 0; guess < 8; ++guess) {
           SCOPED_TRACE(guess);
           TestPeer peer(port + 1);
           ASSERT_TRUE(peer.Send("guess" + std::to_string(guess) + "\r\n"));
           EXPECT_EQ(ReplyUntilClosed(peer), guess < 3 ? std::string(LiveSource::kRefused) : "");
         }
         EXPECT_EQ(Logged(), Lines{"live source refused: wrong password from 127.0.0.1"});
         clock.Advance(LiveDoor::kMinuteMs - 1);
         live->CheckIdle();
         EXPECT_EQ(Logged().size(), 1u);
         clock.Advance(1);
         live->CheckIdle();
         ASSERT_EQ(Logged().size(), 2u);
         EXPECT_EQ(Logged()[1],
                   "7 more connections to the live ports turned away in the last minute; the "
                   "latest: port " +
                       std::to_string(port + 1) +
                       ": a connection from 127.0.0.1 was closed unheard after wrong passwords "
                       "from there");
         // The minute over, the right password gets in.
         const auto encoder = LoggedIn();
         EXPECT_NE(source.LiveSession(), 0u);
       }},
      {"a second connection during a slow login",
       [&] {
         TestPeer idle(port + 1);
         ASSERT_TRUE(ServeUntil([&] { return live->IdSimpleServer2().Serving(); }));
         TestPeer encoder(port + 1);
         ASSERT_TRUE(encoder.Send(kGoodLogin));
         ServeFor(milliseconds(100));
         EXPECT_EQ(source.LiveSession(), 0u) << "the first has its first second";
         clock.Advance(SimpleServer::kYieldAfterMs);
         live->CheckIdle();
         ASSERT_TRUE(ServeUntil([&] { return source.LiveSession() != 0; }));
         EXPECT_EQ(ReplyUntilClosed(idle), "");
         EXPECT_EQ(Logged(),
                   (Lines{"live source refused: a connection from 127.0.0.1 made way for a newer "
                          "one before it logged in",
                          "live source logged in"}));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    options.password = "s3cret";
    clock.Advance(LiveDoor::kMinuteMs);  // nothing left of the case before
    live->CheckIdle();
    ui.log.clear();
    c.run();
    options.password = "s3cret";
    live->SetLiveInput(nullptr);  // hangs up an encoder that got in
    live->SetLiveInput(&source);
    ServeUntil([this] { return !live->IdSimpleServer2().Serving(); });
  }
}

TEST_F(LiveSourceTest, WithoutTheInputTheSecondPortDiscardsAsBefore) {
  live->SetLiveInput(nullptr);
  TestPeer peer(port + 1);
  ASSERT_TRUE(peer.Send(kGoodLogin));
  ServeFor(milliseconds(100));
  std::string reply;
  EXPECT_FALSE(peer.ReadUntilClosed(reply, milliseconds(50)));
  EXPECT_EQ(reply, "");
  EXPECT_EQ(source.LiveSession(), 0u);
  EXPECT_TRUE(Logged().empty());
}

}  // namespace
}  // namespace tilpaxo::testing
