#pragma once

#include <netinet/in.h>

#include <memory>
#include <thread>

namespace tilpaxo {

// Connects one non-blocking socket on a short-lived thread of its own, so the window thread can go
// on pumping. The thread only touches the socket number and the shared state below; the owner
// keeps the socket open until the worker is gone (Cancel or destruction joins it).
class ConnectWorker {
 public:
  // Starts the thread. Throws SocketError when it cannot be set up.
  ConnectWorker(int fd, const sockaddr_in& address);
  ~ConnectWorker();  // cancels and joins
  ConnectWorker(const ConnectWorker&) = delete;
  ConnectWorker& operator=(const ConnectWorker&) = delete;

  // Waits up to ms for the connect to end; returns early when it does. True when it has ended.
  bool WaitFor(int ms);
  bool Done() const;
  // The connect's error number once Done (0: connected). Joins the finished thread.
  int Finish();
  // Ends a pending connect at once and joins the thread.
  void Cancel();

 private:
  struct Shared;
  static void Run(std::shared_ptr<Shared> shared, int fd, sockaddr_in address);

  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

}  // namespace tilpaxo
