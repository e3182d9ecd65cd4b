#pragma once

#include <QTimer>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace tilpaxo {

class LiveListener;
class SimpleServer;

// Drives the live listener's two ports from the Qt event loop on the window thread: a socket
// notifier on each port's watched descriptor, and a once-a-second check for silent peers. No
// thread of its own. Every call into the listener goes through `run`, the host's handler runner.
class LiveListenerHost {
 public:
  using Runner = std::function<void(const std::function<void()>&)>;

  // Needs a QCoreApplication. The listener must outlive this host.
  LiveListenerHost(LiveListener& live, Runner run);
  ~LiveListenerHost();
  LiveListenerHost(const LiveListenerHost&) = delete;
  LiveListenerHost& operator=(const LiveListenerHost&) = delete;

 private:
  // A descriptor of one port: the served connection or the listening socket (WatchedFd), or the
  // listening socket of a port that turns away further connections (WaitingFd).
  struct Watch {
    SimpleServer* server;
    bool waiting;
    std::unique_ptr<QSocketNotifier> notifier;
  };

  // Follows each port's watched descriptor.
  void Sync();
  void Follow(Watch& watch);
  void Drop(Watch& watch);
  static int Fd(const Watch& watch);

  LiveListener& live_;
  Runner run_;
  Watch watches_[3];
  QTimer idleCheck_;
};

}  // namespace tilpaxo
