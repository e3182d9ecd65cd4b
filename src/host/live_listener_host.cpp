#include "host/live_listener_host.h"

#include <QSocketNotifier>

#include "net/live_listener.h"

namespace tilpaxo {

namespace {

constexpr int kIdleCheckMs = 1000;

}  // namespace

LiveListenerHost::LiveListenerHost(LiveListener& live, Runner run)
    : live_(live),
      run_(std::move(run)),
      watches_{{&live.IdSimpleServer1(), false, nullptr},
               {&live.IdSimpleServer2(), false, nullptr},
               {&live.IdSimpleServer2(), true, nullptr}} {
  idleCheck_.setInterval(kIdleCheckMs);
  QObject::connect(&idleCheck_, &QTimer::timeout, [this] { run_([this] { live_.CheckIdle(); }); });
  live_.SetWatchChanged([this] { Sync(); });
  Sync();
}

LiveListenerHost::~LiveListenerHost() {
  live_.SetWatchChanged({});
}

void LiveListenerHost::Sync() {
  // A listening socket moves between two watches as a connection starts and ends: every stale
  // notifier goes before a new one is made, so no descriptor has two at once.
  for (Watch& watch : watches_) Drop(watch);
  bool listening = false;
  for (Watch& watch : watches_) {
    Follow(watch);
    listening = listening || watch.server->Listening();
  }
  if (listening && !idleCheck_.isActive()) idleCheck_.start();
  if (!listening) idleCheck_.stop();
}

int LiveListenerHost::Fd(const Watch& watch) {
  return watch.waiting ? watch.server->WaitingFd() : watch.server->WatchedFd();
}

void LiveListenerHost::Drop(Watch& watch) {
  if (!watch.notifier || watch.notifier->socket() == Fd(watch)) return;
  // This may run inside the notifier's own signal: disabled now, deleted once that returned.
  watch.notifier->setEnabled(false);
  watch.notifier.release()->deleteLater();
}

void LiveListenerHost::Follow(Watch& watch) {
  const int fd = Fd(watch);
  if (watch.notifier) {
    watch.notifier->setEnabled(true);
    return;
  }
  if (fd < 0) return;
  watch.notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
  SimpleServer* server = watch.server;
  const bool waiting = watch.waiting;
  QObject::connect(watch.notifier.get(), &QSocketNotifier::activated, [this, server, waiting] {
    run_([server, waiting] {
      if (waiting) {
        server->WaitingReadable();
      } else {
        server->Readable();
      }
    });
  });
}

}  // namespace tilpaxo
