#include "net/live_listener.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "fake_clock.h"
#include "fake_live_options.h"
#include "link_fixture.h"
#include "net/live_door.h"
#include "served_port_fixture.h"

namespace tilpaxo::testing {
namespace {

using std::chrono::milliseconds;

const std::string kUserAgentLine = "User-Agent:Tilpaxo(Mozilla)\r\n\r\n";

std::string TitleRequest(const std::string& pass, const std::string& title) {
  std::string request = "GET /admin.cgi?pass=";
  request += pass;
  request += "&mode=updinfo&song=";
  request += title;
  request += " HTTP/1.0\r\n";
  request += kUserAgentLine;
  return request;
}

class LiveListenerTest : public LinkTest {
 protected:
  void SetUp() override {
    port = FreePortPair();
    ASSERT_GT(port, 0);
    MakeLink();
    live = std::make_unique<LiveListener>(
        options.Options(), log, clock,
        [this](const std::string& title) { link->SendTitle(title); });
    live->SetBasePort(port);
    // The relay checks the listener's password; the link sends its login's password. One field
    // in the program.
    options.password = "s3cret";
    login.password = "s3cret";
  }

  void Click(bool checked) {
    options.waitForLive = checked;
    live->WaitForLiveClick();
  }

  bool ServeUntil(const std::function<bool()>& done) {
    return Serve({&live->IdSimpleServer1(), &live->IdSimpleServer2()}, done);
  }

  int port = -1;
  FakeClock clock;
  FakeLiveOptions options;
  std::unique_ptr<LiveListener> live;
};

TEST_F(LiveListenerTest, CheckedOpensBothPortsClearedClosesBoth) {
  EXPECT_FALSE(PortAnswers(port));
  EXPECT_FALSE(PortAnswers(port + 1));
  Click(false);  // nothing listens: nothing happens
  Click(true);
  EXPECT_TRUE(PortAnswers(port));
  EXPECT_TRUE(PortAnswers(port + 1));
  Click(false);
  EXPECT_FALSE(PortAnswers(port));
  EXPECT_FALSE(PortAnswers(port + 1));
  Click(true);
  EXPECT_TRUE(PortAnswers(port));
  EXPECT_TRUE(PortAnswers(port + 1));
  EXPECT_TRUE(ui.errors.empty());
  EXPECT_TRUE(Logged().empty());
}

struct PortInUseCase {
  const char* name;
  int heldOffset;        // which of the two ports another program holds
  bool firstOpenAfter;   // the relay's port
  bool secondOpenAfter;  // the other one
};

class PortInUseTest : public LiveListenerTest,
                      public ::testing::WithParamInterface<PortInUseCase> {};

TEST_P(PortInUseTest, ShowsTheBindErrorAndKeepsWhatOpened) {
  const int held = HoldPort(port + GetParam().heldOffset);
  ASSERT_GE(held, 0);
  options.waitForLive = true;
  try {
    live->WaitForLiveClick();
    ADD_FAILURE() << "no error for a port in use";
  } catch (const ListenError& error) {
    EXPECT_STREQ(error.what(), "Could not bind socket. Address and port are already in use.");
  }
  EXPECT_EQ(live->IdSimpleServer1().Listening(), GetParam().firstOpenAfter);
  EXPECT_EQ(live->IdSimpleServer2().Listening(), GetParam().secondOpenAfter);
  ::close(held);
  // Clearing the mark closes whatever is open; checking it again opens both.
  Click(false);
  EXPECT_FALSE(live->IdSimpleServer1().Listening() || live->IdSimpleServer2().Listening());
  Click(true);
  EXPECT_TRUE(PortAnswers(port) && PortAnswers(port + 1));
}

INSTANTIATE_TEST_SUITE_P(
    Ports, PortInUseTest,
    ::testing::Values(PortInUseCase{"FirstInUseSecondNotTried", 0, false, false},
                      PortInUseCase{"SecondInUseFirstStaysOpen", 1, true, false}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(LiveListenerTest, RelaysOnlyRequestsWithTheExactPassword) {
  FakeServer titleServer(AnswerTitle());
  link->SetEndpoints("127.0.0.1", titleServer.Port(), 1);
  Click(true);

  // Refused ones first: blocks are served in arrival order, so once the good one has reached the
  // server, the others have been dealt with.
  const std::string refused[] = {TitleRequest("guess", "s3cret"), TitleRequest("s3cret1", "x")};
  for (const std::string& request : refused) {
    TestPeer peer(port);
    ASSERT_TRUE(peer.Send(request));
    peer.Close();
  }
  TestPeer good(port);
  ASSERT_TRUE(good.Send(TitleRequest("s3cret", "My clip&more")));
  ASSERT_TRUE(ServeUntil([&] { return titleServer.Finished() == 1; }));

  EXPECT_EQ(titleServer.ReceivedBy(0).value_or(""), TitleRequest("s3cret", "My%20clip%26more"));
  // The second refusal waits for the minute's summary.
  EXPECT_EQ(Logged(),
            (Lines{"title request from 127.0.0.1 dropped: wrong password", "title sent"}));
  ServeFor({&live->IdSimpleServer1(), &live->IdSimpleServer2()}, milliseconds(200));
  EXPECT_EQ(titleServer.Finished(), 1u);
}

// Requests in the shapes that real clients send them are put together before they are judged;
// what cannot be a request is dropped with its reason, and never becomes an empty title.
TEST_F(LiveListenerTest, RelayRequestShapes) {
  FakeServer titleServer(AnswerTitle());
  link->SetEndpoints("127.0.0.1", titleServer.Port(), 1);
  Click(true);
  std::string utf8Title;  // 180 letters, 360 bytes, 1080 once encoded
  for (int letter = 0; letter < 180; ++letter) utf8Title += "%C4%85";
  const std::string plain = TitleRequest("s3cret", "plain");
  std::string bigRequest = TitleRequest("s3cret", "big");
  bigRequest.insert(bigRequest.size() - 2, "X-Filler: " + std::string(2700, 'f') + "\r\n");

  struct Case {
    const char* name;
    std::vector<std::string> pieces;  // sent 0.2 s apart
    bool closeAfter;                  // the peer closes after its last piece
    std::string title;                // relayed; empty: dropped with `line`
    std::string line;
  };
  const Case cases[] = {
      {"split in two", {plain.substr(0, 25), plain.substr(25)}, false, "plain", ""},
      {"split inside its end", {plain.substr(0, plain.size() - 1), "\n"}, false, "plain", ""},
      {"long UTF-8 title", {TitleRequest("s3cret", utf8Title)}, false, utf8Title, ""},
      {"2.7 kB request", {bigRequest}, false, "big", ""},
      {"no HTTP version",
       {"GET /admin.cgi?pass=s3cret&mode=updinfo&song=bare\r\n\r\n"},
       false,
       "bare",
       ""},
      {"request line, then the peer closes",
       {"GET /admin.cgi?pass=s3cret&mode=updinfo&song=closed HTTP/1.0\r\n"},
       true,
       "closed",
       ""},
      {"too large",
       {"GET /?" + std::string(9000, 'q')},
       false,
       "",
       "title request from 127.0.0.1 dropped: it is longer than 8192 bytes"},
      {"empty title",
       {TitleRequest("s3cret", "")},
       false,
       "",
       "title request from 127.0.0.1 dropped: its title is empty"},
      {"never whole",
       {"GET /admin.cgi?pass=s3cret&mode=updinfo&song=late HTTP/1.0\r\n"},
       false,
       "",
       "title request from 127.0.0.1 dropped: it was not whole within 10 s"},
  };
  size_t relayed = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clock.Advance(LiveDoor::kMinuteMs);  // every refusal line of its own
    live->CheckIdle();
    ui.log.clear();
    TestPeer peer(port);
    for (size_t i = 0; i < c.pieces.size(); ++i) {
      if (i > 0) ServeFor({&live->IdSimpleServer1()}, milliseconds(200));
      ASSERT_TRUE(peer.Send(c.pieces[i]));
    }
    if (c.closeAfter) peer.Close();
    if (!c.title.empty()) {
      ASSERT_TRUE(ServeUntil([&] { return titleServer.Finished() == relayed + 1; }));
      EXPECT_EQ(titleServer.ReceivedBy(relayed).value_or(""), TitleRequest("s3cret", c.title));
      ++relayed;
      EXPECT_EQ(Logged(), Lines{"title sent"});
    } else {
      if (c.line.find("within 10 s") != std::string::npos) {
        ServeFor({&live->IdSimpleServer1()}, milliseconds(100));
        clock.Advance(SimpleServer::kLoginLimitMs);
        live->CheckIdle();
      }
      ASSERT_TRUE(ServeUntil([&] { return !Logged().empty(); }));
      EXPECT_EQ(Logged(), Lines{c.line});
    }
    if (!c.closeAfter) {
      EXPECT_TRUE(peer.ClosedWithin(milliseconds(2000)));
    }
    ASSERT_TRUE(ServeUntil([&] { return !live->IdSimpleServer1().Serving(); }));
  }
  ServeFor({&live->IdSimpleServer1()}, milliseconds(100));
  EXPECT_EQ(titleServer.Finished(), relayed) << "no empty title went out";
}

TEST_F(LiveListenerTest, SecondPortTakesEverythingAndRelaysNothing) {
  FakeServer titleServer(AnswerTitle());
  link->SetEndpoints("127.0.0.1", titleServer.Port(), 1);
  Click(true);

  // A megabyte, and a title request that would qualify on the relay's port.
  TestPeer peer(port + 1);
  std::string junk(1 << 20, 'j');
  junk += TitleRequest("s3cret", "x");
  std::atomic<bool> sent{false};
  std::thread sender([&] {
    sent = peer.Send(junk);
    peer.Close();
  });
  // The port reads on until the peer is gone.
  bool wasServing = false;
  const bool served = ServeUntil([&] {
    wasServing = wasServing || live->IdSimpleServer2().Serving();
    return sent && wasServing && !live->IdSimpleServer2().Serving();
  });
  sender.join();
  EXPECT_TRUE(served);
  EXPECT_TRUE(sent);
  EXPECT_EQ(titleServer.Finished(), 0u);
  EXPECT_TRUE(Logged().empty());
}

}  // namespace
}  // namespace tilpaxo::testing
