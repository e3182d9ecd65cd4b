#include "net/live_listener.h"

#include <optional>
#include <string>

#include "net/title_relay.h"

namespace tilpaxo {

LiveListener::LiveListener(WindowOps& ui, ServerLink& link, TickClock& clock)
    : ui_(ui),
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
  if (ui_.IsChecked(CheckBox::WaitForLive)) {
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
  const std::optional<std::string> title =
      RelayedTitle(block, ui_.EditText(EditField::PasswordLabel));
  if (title) link_.SendTitle(*title);
}

void LiveListener::IdConnectionIntercept2Receive(std::string_view block) {
  (void)block;
}

}  // namespace tilpaxo
