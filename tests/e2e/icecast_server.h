#pragma once

#include <memory>
#include <string>

#include "child_process.h"

namespace tilpaxo::testing {

// Debian's icecast2 in its SHOUTcast-compatible mode on 127.0.0.1: listeners and admin.cgi on
// Port(), sources on Port() + 1. Started on free ports with a config of its own in a temp dir;
// stopped by its process id, at the latest by the destructor (so also when a test fails).
// With a stock port, it also listens on StockPort() as a stock icecast2 does, with no SHOUTcast
// socket: sources there speak icecast2's own protocol to mounts of their choice.
class IcecastServer {
 public:
  struct Options {
    bool stockPort = false;
    int sources = 2;  // <limits><sources>
  };

  // The source password and the admin password are both `password`.
  explicit IcecastServer(const std::string& password);
  IcecastServer(const std::string& password, Options options);
  ~IcecastServer();
  IcecastServer(const IcecastServer&) = delete;
  IcecastServer& operator=(const IcecastServer&) = delete;

  // Finds free ports, starts the server and waits until both ports answer.
  bool Start(std::string& why);
  int Port() const { return port_; }
  // -1 without Options::stockPort.
  int StockPort() const { return stockPort_; }
  pid_t Pid() const { return process_ ? process_->Pid() : -1; }
  // SIGKILL, as a server that goes away mid-stream.
  void Kill();
  void Stop();
  // Starts it again on the ports and with the config of the last start (after Kill or Stop), as
  // a server that comes back.
  bool Restart(std::string& why);

 private:
  bool StartOn(int port, std::string& why);

  std::string password_;
  Options options_;
  int stockPort_ = -1;
  TempDir dir_;
  int port_ = -1;
  std::unique_ptr<ChildProcess> process_;
};

}  // namespace tilpaxo::testing
