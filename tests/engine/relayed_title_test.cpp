// Titles relayed from the live listener's port and the station's own, against a title server slow
// enough that one is under way when the other comes: both go out, one after the other, the later
// one last; neither knocks the other out.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "engine_fixture.h"
#include "fake_live_options.h"
#include "loopback_ports.h"
#include "net/live_listener.h"

namespace tilpaxo::testing {
namespace {

using Strings = std::vector<std::string>;

std::string TitleRequest(const std::string& title) {
  return "GET /admin.cgi?pass=s3cret&mode=updinfo&song=" + title +
         " HTTP/1.0\r\nUser-Agent:Tilpaxo(Mozilla)\r\n\r\n";
}

class RelayedTitleTest : public EngineTest {
 protected:
  void SetUp() override {
    Queue({Nsv("first.nsv", {.frameCount = 400, .videoBytes = 300}),
           Nsv("second.nsv", {.frameCount = 400, .videoBytes = 300})});
    StartRun();
    for (int tick = 0; tick < 40; ++tick) Tick();  // the title after the login has gone out
    link.calls.clear();
    link.titlePumps = 25;
    options.password = "s3cret";
    port = FreePortPair();
    ASSERT_GT(port, 0);
    live.SetBasePort(port);
    live.StartListening();
  }
  void TearDown() override {
    for (const int fd : clients) ::close(fd);
  }

  // A peer sends a whole title request to the relay's port.
  void Relay(const std::string& title) {
    const int fd = ConnectLoopback(port);
    ASSERT_GE(fd, 0);
    clients.push_back(fd);
    ASSERT_TRUE(SendAll(fd, TitleRequest(title)));
  }
  // One round of the event loop on the relay's port, as a pump runs it.
  void ServeRelay() {
    SimpleServer& server = live.IdSimpleServer1();
    if (server.WatchedFd() < 0) return;
    pollfd wait{server.WatchedFd(), POLLIN, 0};
    if (::poll(&wait, 1, 20) > 0) server.Readable();
  }
  Strings TitlesSent() const {
    Strings titles;
    std::copy_if(link.calls.begin(), link.calls.end(), std::back_inserter(titles),
                 [](const std::string& call) { return call.starts_with("SendTitle "); });
    return titles;
  }

  int port = -1;
  FakeLiveOptions options;
  Log listenerLog = FixedTimeLog(window);
  LiveListener live{options.Options(), listenerLog, clock,
                    [this](std::string title) { engine.Titles().Post(std::move(title)); }};
  std::vector<int> clients;
};

TEST_F(RelayedTitleTest, RelayedTitleDuringTheStationsOwnFollowsIt) {
  Relay("relayed");
  window.onPump = [this] { ServeRelay(); };
  engine.SkipCurrentClick();  // opens second and posts its title
  window.RunPosted();         // its title is under way while the request comes in

  EXPECT_EQ(TitlesSent(), (Strings{"SendTitle second", "SendTitle relayed"}));
  EXPECT_TRUE(window.posted.empty());
}

TEST_F(RelayedTitleTest, StationsOwnTitleDuringARelayedOneFollowsIt) {
  Relay("relayed");
  int pumps = 0;
  window.onPump = [&] {
    if (++pumps == 5) engine.SkipCurrentClick();  // while the relayed title waits on the server
  };
  for (int round = 0; round < 100 && TitlesSent().empty(); ++round) {
    ServeRelay();
    window.RunPosted();
  }

  EXPECT_EQ(TitlesSent(), (Strings{"SendTitle relayed", "SendTitle second"}));
  EXPECT_TRUE(window.posted.empty());
}

}  // namespace
}  // namespace tilpaxo::testing
