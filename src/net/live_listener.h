#pragma once

#include <functional>
#include <string_view>

#include "common/log.h"
#include "common/tick_clock.h"
#include "net/live_door.h"
#include "net/live_options.h"
#include "net/live_source.h"
#include "net/port_handler.h"
#include "net/simple_server.h"
#include "net/title_relay.h"

namespace tilpaxo {

// The two local ports of the WaitForLive option, paired like the server's base and source ports:
// the first relays title requests to the server, the second takes connections and discards what
// they send. The host drives both servers (see SimpleServer). They open only with a password of
// the operator's own, and share a LiveDoor against guessing and floods.
class LiveListener {
 public:
  // Passes a relayed title, percent-encoded, on to the server (through the title sender, so it
  // never knocks out a title under way).
  using RelayTitle = std::function<void(std::string encodedTitle)>;

  LiveListener(LiveOptions options, Log& log, TickClock& clock, RelayTitle relayTitle);
  LiveListener(const LiveListener&) = delete;
  LiveListener& operator=(const LiveListener&) = delete;

  // The relay's port; the other one is the next. Takes effect at the next opening.
  void SetBasePort(int port);
  // Called whenever a server's WatchedFd() changes.
  void SetWatchChanged(const std::function<void()>& watchChanged);

  // The WaitForLive box's click handler, after the click changed the mark: set opens the relay's
  // port and then the other, cleared closes both. Throws LivePasswordRefused, opening nothing, when
  // the password is empty or the built-in one; throws ListenError when a port cannot be opened:
  // when the first fails the second is not tried, when the second fails the first stays open.
  void WaitForLiveClick();
  void StartListening();
  void StopListening();

  // One block received on the relay's port: added to the connection's request, which is judged
  // once whole. A request with the right password has its title passed on; a dropped one is
  // logged with the reason (those of strangers through the door).
  void IdConnectionIntercept1Receive(std::string_view block);
  // One block received on the other port: dropped.
  void IdConnectionIntercept2Receive(std::string_view block);

  // Live takeover: with an input, the second port's connections go to it, and a connection that
  // comes while one is served is closed at once; null, they are discarded as before. A connection
  // served at the switch is hung up.
  void SetLiveInput(LiveSource* input);

  // About once a second: silent peers on both ports, a live input that stopped sending, and the
  // summary of refusals.
  void CheckIdle();
  LiveDoor& Door() { return door_; }

  SimpleServer& IdSimpleServer1() { return server1_; }
  SimpleServer& IdSimpleServer2() { return server2_; }

 private:
  // The relay's port: one request per connection, judged once whole, then the connection ends.
  class RelayPort : public PortHandler {
   public:
    explicit RelayPort(LiveListener& owner) : owner_(owner) {}
    void Opened(ServedPeer& peer) override;
    void Received(std::string_view block) override;
    void Closed(PortEnd end) override;

    ServedPeer* peer = nullptr;
    RelayRequest request;
    bool judged = false;

   private:
    LiveListener& owner_;
  };

  // The second port: to the live input when there is one, else to the discarding handler.
  class SecondPort : public PortHandler {
   public:
    explicit SecondPort(LiveListener& owner) : owner_(owner) {}
    void Opened(ServedPeer& peer) override;
    void Received(std::string_view block) override;
    void Closed(PortEnd end) override;

    LiveSource* input = nullptr;
    ServedPeer* peer = nullptr;

   private:
    LiveListener& owner_;
  };

  // Judges the relay connection's request and ends the connection.
  void Judge();
  void Dropped(const RelayVerdict& verdict, uint32_t address);

  LiveOptions options_;
  Log& log_;
  RelayTitle relayTitle_;
  LiveDoor door_;
  RelayPort intercept1_{*this};
  SecondPort intercept2_{*this};
  SimpleServer server1_;
  SimpleServer server2_;
};

}  // namespace tilpaxo
