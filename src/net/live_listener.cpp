#include "net/live_listener.h"

#include <optional>
#include <string>
#include <utility>

#include "net/title_relay.h"

namespace tilpaxo {

LiveListener::LiveListener(LiveOptions options, ServerLink& link, TickClock& clock)
    : options_(std::move(options)),
      link_(link),
      server1_(kDefaultPort, intercept1_, clock),
      server2_(kDefaultPort + 1, intercept2_, clock) {}

void LiveListener::SetBasePort(int port) {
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
  server1_.Open();
  server2_.Open();
}

void LiveListener::StopListening() {
  server1_.Close();
  server2_.Close();
}

void LiveListener::IdConnectionIntercept1Receive(std::string_view block) {
  const std::optional<std::string> title = RelayedTitle(block, options_.password());
  if (title) link_.SendTitle(*title);
}

void LiveListener::SetLiveInput(LiveSource* input) {
  if (input == intercept2_.input) return;
  if (intercept2_.peer != nullptr) intercept2_.peer->Hangup();
  intercept2_.input = input;
  if (input == nullptr) {
    server2_.SetTurnAway({});
  } else {
    server2_.SetTurnAway([input] { input->TurnedAway(); });
  }
}

void LiveListener::CheckIdle() {
  server1_.CheckIdle();
  server2_.CheckIdle();
  if (intercept2_.input != nullptr) intercept2_.input->CheckSilence();
}

void LiveListener::SecondPort::Opened(ServedPeer& served) {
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

void LiveListener::SecondPort::Closed() {
  peer = nullptr;
  if (input != nullptr) input->Closed();
}

void LiveListener::IdConnectionIntercept2Receive(std::string_view block) {
  (void)block;
}

}  // namespace tilpaxo
