/*
 * Ties two servers to the Qt event loop: a readable descriptor or the idle timer calls into them
 * through the supplied runner. Sync matches notifiers and timer to the servers' present state,
 * once at construction and again at each change the listener reports.
 */
#include "app/live_listener_host.h"

#include <QSocketNotifier>

#include "net/live_listener.h"

namespace tilpaxo {

namespace {

constexpr int kIdleCheckMs = 1000;

}  // namespace

LiveListenerHost::LiveListenerHost(LiveListener& live, Runner run)
    : live_(live),
      run_(std::move(run)),
      watches_{{&live.IdSimpleServer1(), nullptr}, {&live.IdSimpleServer2(), nullptr}} {
  idleCheck_.setInterval(kIdleCheckMs);
  QObject::connect(&idleCheck_, &QTimer::timeout, [this] {
    run_([this] {
      for (Watch& watch : watches_) watch.server->CheckIdle();
    });
  });
  live_.SetWatchChanged([this] { Sync(); });
  Sync();
}

LiveListenerHost::~LiveListenerHost() {
  // The callback captures this object, so it must not outlive it.
  live_.SetWatchChanged({});
}

void LiveListenerHost::Sync() {
  bool listening = false;
  for (Watch& watch : watches_) {
    Follow(watch);
    listening = listening || watch.server->Listening();
  }
  // A running timer is left alone: start() would begin the interval anew, and frequent changes
  // could keep putting off the idle check.
  if (listening && !idleCheck_.isActive()) idleCheck_.start();
  if (!listening) idleCheck_.stop();
}

void LiveListenerHost::Follow(Watch& watch) {
  const int fd = watch.server->WatchedFd();
  if (watch.notifier && watch.notifier->socket() == fd) {
    watch.notifier->setEnabled(true);
    return;
  }
  if (watch.notifier) {
    // This may run inside the notifier's own signal: disabled now, deleted once that returned.
    watch.notifier->setEnabled(false);
    // release() also leaves the pointer null, so a server without a descriptor ends up with no
    // notifier.
    watch.notifier.release()->deleteLater();
  }
  if (fd < 0) return;
  watch.notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
  SimpleServer* server = watch.server;
  QObject::connect(watch.notifier.get(), &QSocketNotifier::activated,
                   [this, server] { run_([server] { server->Readable(); }); });
}

}  // namespace tilpaxo
