#pragma once

#include <functional>
#include <string_view>

#include "common/tick_clock.h"
#include "net/live_options.h"
#include "net/live_source.h"
#include "net/port_handler.h"
#include "net/server_link.h"
#include "net/simple_server.h"

namespace tilpaxo {

// The two local ports of the WaitForLive option, paired like the server's base and source ports:
// the first relays title requests to the server with SendTitle, the second takes connections and
// discards what they send. The host drives both servers (see SimpleServer).
class LiveListener {
 public:
  static constexpr int kDefaultPort = 5000;

  LiveListener(LiveOptions options, ServerLink& link, TickClock& clock);
  LiveListener(const LiveListener&) = delete;
  LiveListener& operator=(const LiveListener&) = delete;

  // The relay's port; the other one is the next. Takes effect at the next opening.
  void SetBasePort(int port);
  // Called whenever a server's WatchedFd() changes.
  void SetWatchChanged(const std::function<void()>& watchChanged);

  // The WaitForLive box's click handler, after the click changed the mark: set opens the relay's
  // port and then the other, cleared closes both. Throws ListenError when a port cannot be opened;
  // when the first fails the second is not tried, when the second fails the first stays open.
  void WaitForLiveClick();
  void StartListening();
  void StopListening();

  // One block received on the relay's port: a title request with the right password is passed
  // on to the server. Reports nothing itself; SendTitle logs the outcome.
  void IdConnectionIntercept1Receive(std::string_view block);
  // One block received on the other port: dropped.
  void IdConnectionIntercept2Receive(std::string_view block);

  // Live takeover: with an input, the second port's connections go to it, and a connection that
  // comes while one is served is closed at once; null, they are discarded as before. A connection
  // served at the switch is hung up.
  void SetLiveInput(LiveSource* input);

  // About once a second: silent peers on both ports, and a live input that stopped sending.
  void CheckIdle();

  SimpleServer& IdSimpleServer1() { return server1_; }
  SimpleServer& IdSimpleServer2() { return server2_; }

 private:
  // Passes each block to the relay's receive handler.
  class Intercept : public PortHandler {
   public:
    using Receive = void (LiveListener::*)(std::string_view);
    Intercept(LiveListener& owner, Receive receive) : owner_(owner), receive_(receive) {}
    void Received(std::string_view block) override { (owner_.*receive_)(block); }

   private:
    LiveListener& owner_;
    Receive receive_;
  };

  // The second port: to the live input when there is one, else to the discarding handler.
  class SecondPort : public PortHandler {
   public:
    explicit SecondPort(LiveListener& owner) : owner_(owner) {}
    void Opened(ServedPeer& peer) override;
    void Received(std::string_view block) override;
    void Closed() override;

    LiveSource* input = nullptr;
    ServedPeer* peer = nullptr;

   private:
    LiveListener& owner_;
  };

  LiveOptions options_;
  ServerLink& link_;
  Intercept intercept1_{*this, &LiveListener::IdConnectionIntercept1Receive};
  SecondPort intercept2_{*this};
  SimpleServer server1_;
  SimpleServer server2_;
};

}  // namespace tilpaxo
