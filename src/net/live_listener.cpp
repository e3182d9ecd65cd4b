/*
 * Ties two listening ports to their consumers. The first gathers a title request, judges it
 * against the password and passes an accepted title on; the second hands its connection and bytes
 * to the live source set by SetLiveInput. Both share one door, which counts wrong passwords and
 * thins out the log. A title request is judged when it is complete or when its peer closes, and
 * the `judged` flag keeps a later event from handling it twice.
 */
#include "net/live_listener.h"

#include <string>
#include <utility>

#include "common/defaults.h"
#include "net/live_password.h"

namespace tilpaxo {

LiveListener::LiveListener(LiveOptions options, Log& log, TickClock& clock, RelayTitle relayTitle)
    : options_(std::move(options)),
      log_(log),
      relayTitle_(std::move(relayTitle)),
      door_(log, clock),
      server1_(defaults::kLivePort, intercept1_, clock),
      server2_(defaults::kLivePort + 1, intercept2_, clock) {
  server1_.SetDoor(&door_);
  server2_.SetDoor(&door_);
}

void LiveListener::SetBasePort(int port) {
  // The two ports stay neighbours: base 9000 gives 9000 and 9001.
  server1_.SetBoundPort(port);
  server2_.SetBoundPort(port + 1);
}

void LiveListener::SetWatchChanged(const std::function<void()>& watchChanged) {
  server1_.SetWatchChanged(watchChanged);
  server2_.SetWatchChanged(watchChanged);
}

void LiveListener::WaitForLiveClick() {
  if (options_.waitForLive()) {
    StartListening();
  } else {
    StopListening();
  }
}

void LiveListener::StartListening() {
  // Anyone can give an empty password or the built-in one: with either, the ports would let anyone
  // set the title and take the air.
  if (const Result<> own = CheckLivePassword(options_.password()); !own) {
    // Thrown before either port is opened, so a refused password starts no listening.
    throw LivePasswordRefused(own.error());
  }
  server1_.Open();
  server2_.Open();
}

void LiveListener::StopListening() {
  server1_.Close();
  server2_.Close();
}

void LiveListener::IdConnectionIntercept1Receive(std::string_view block) {
  if (intercept1_.judged || intercept1_.peer == nullptr) return;
  switch (intercept1_.request.Add(block)) {
    case RelayRequest::State::Incomplete:
      return;
    case RelayRequest::State::Complete:
      Judge();
      return;
    case RelayRequest::State::TooLarge: {
      RelayVerdict verdict;
      verdict.why = "it is longer than " + std::to_string(kRelayMaxRequest) + " bytes";
      // Set before the hangup, so that a Closed that follows does not report the same request
      // again.
      intercept1_.judged = true;
      Dropped(verdict, intercept1_.peer->Address());
      intercept1_.peer->Hangup();
      return;
    }
  }
}

void LiveListener::Judge() {
  intercept1_.judged = true;
  ServedPeer* peer = intercept1_.peer;
  const RelayVerdict verdict = JudgeRelayRequest(intercept1_.request.Bytes(), options_.password());
  const uint32_t address = peer != nullptr ? peer->Address() : 0;
  if (verdict.title) {
    relayTitle_(*verdict.title);
  } else {
    Dropped(verdict, address);
  }
  // One request per connection, as HTTP/1.0 has it; all of it has been read, so the peer sees an
  // orderly end.
  if (peer != nullptr && intercept1_.peer == peer) peer->Hangup();
}

// A sender that proved the password gets its line logged directly. Others go through the door,
// where lines are rationed, and a wrong password also counts against the address.
void LiveListener::Dropped(const RelayVerdict& verdict, uint32_t address) {
  const std::string line =
      "title request from " + LiveDoor::AddressText(address) + " dropped: " + verdict.why;
  if (verdict.passwordProved) {
    log_(line);
    return;
  }
  if (verdict.wrongPassword) door_.WrongPassword(address);
  door_.Refused(line);
}

void LiveListener::RelayPort::Opened(ServedPeer& served) {
  peer = &served;
  // Starts empty, so bytes left from the previous connection never become part of this one's
  // request.
  request = RelayRequest();
  judged = false;
}

void LiveListener::RelayPort::Received(std::string_view block) {
  owner_.IdConnectionIntercept1Receive(block);
}

void LiveListener::RelayPort::Closed(PortEnd end) {
  ServedPeer* served = peer;
  // Read before the peer is forgotten, since the log lines below still need the address.
  const uint32_t address = served != nullptr ? served->Address() : 0;
  peer = nullptr;
  // Nothing is reported for a request already dealt with, nor for an end that came from this side.
  if (judged || end == PortEnd::PortClosed || end == PortEnd::HungUp) return;
  judged = true;
  if (end == PortEnd::PeerClosed) {
    // The peer ended its request by closing: it is judged as it came.
    if (request.Bytes().empty()) return;
    const RelayVerdict verdict = JudgeRelayRequest(request.Bytes(), owner_.options_.password());
    if (verdict.title) {
      owner_.relayTitle_(*verdict.title);
    } else {
      owner_.Dropped(verdict, address);
    }
    return;
  }
  RelayVerdict verdict;
  verdict.why =
      end == PortEnd::Replaced
          ? "it was not whole when a newer connection came"
          : "it was not whole within " + std::to_string(SimpleServer::kLoginLimitMs / 1000) + " s";
  // Who sent it is unknown; a request that never proved the password is a stranger's.
  if (request.Bytes().empty()) {
    owner_.door_.Refused("a connection from " + LiveDoor::AddressText(address) +
                         " to the title relay sent nothing");
    return;
  }
  owner_.Dropped(verdict, address);
}

// The old peer is hung up while its own source is still in place, so a Closed arising from that
// reaches the source that was serving it. The turn-away callback keeps the bare pointer: a source
// must stay alive until another one, or null, is set here.
void LiveListener::SetLiveInput(LiveSource* input) {
  if (input == intercept2_.input) return;
  if (intercept2_.peer != nullptr) intercept2_.peer->Hangup();
  intercept2_.input = input;
  if (input == nullptr) {
    server2_.SetTurnAway({});
  } else {
    input->SetDoor(&door_);
    server2_.SetTurnAway([input] { input->TurnedAway(); });
  }
}

void LiveListener::CheckIdle() {
  server1_.CheckIdle();
  server2_.CheckIdle();
  if (intercept2_.input != nullptr) intercept2_.input->CheckSilence();
  // Last, so that refusals caused by the checks above are already counted.
  door_.CheckSummary();
}

void LiveListener::SecondPort::Opened(ServedPeer& served) {
  // Kept even without a source, so that SetLiveInput can hang up a connection that came before the
  // source did.
  peer = &served;
  if (input != nullptr) input->Opened(served);
}

void LiveListener::SecondPort::Received(std::string_view block) {
  if (input != nullptr) {
    input->Received(block);
  } else {
    owner_.IdConnectionIntercept2Receive(block);
  }
}

void LiveListener::SecondPort::Closed(PortEnd end) {
  peer = nullptr;
  if (input != nullptr) input->Closed(end);
}

// While no source is set, what the peer sends is discarded here.
void LiveListener::IdConnectionIntercept2Receive(std::string_view block) {
  (void)block;
}

}  // namespace tilpaxo
