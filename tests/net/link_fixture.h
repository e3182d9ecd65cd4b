#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "common/log.h"
#include "fake_login.h"
#include "fake_server.h"
#include "fake_window.h"
#include "fixed_time_log.h"
#include "net/server_link.h"

namespace tilpaxo::testing {

// Watches every hand-over to the system's send on one connection, and can make the next one fail.
struct SendSpy {
  struct Call {
    std::string bytes;  // what was offered
    int flags;
    ssize_t taken;
  };
  std::vector<Call> calls;
  int failNextWith = 0;  // an errno value; 0: pass through to the real send
  int lastFd = -1;

  SendCall Hook() {
    return [this](int fd, const void* data, size_t size, int flags) -> ssize_t {
      lastFd = fd;
      ssize_t taken = -1;
      if (failNextWith != 0) {
        errno = failNextWith;
        failNextWith = 0;
      } else {
        taken = ::send(fd, data, size, flags);
      }
      const int error = errno;
      calls.push_back({std::string(static_cast<const char*>(data), size), flags, taken});
      errno = error;
      return taken;
    };
  }
  std::vector<std::string> Offered() const {
    std::vector<std::string> offered;
    for (const Call& call : calls) offered.push_back(call.bytes);
    return offered;
  }
};

// Waits until the other end of fd has reset it (the socket reports an error or a hang-up).
inline bool WaitForReset(int fd) {
  pollfd wait{fd, 0, 0};
  return ::poll(&wait, 1, 10000) == 1 && (wait.revents & (POLLERR | POLLHUP)) != 0;
}

// A login reply as a real server sends it.
inline const std::string kAccepted = "OK2\r\nicy-caps:11\r\n\r\n";

// Reads a whole login block (it ends in CR CR LF CR LF), then answers with reply.
inline FakeServer::Script AnswerLogin(std::string reply) {
  return [reply](Peer& peer) {
    if (peer.ReadUntil("\r\r\n\r\n")) peer.Send(reply);
    peer.ReadToEnd();
  };
}

// Reads a title request to its empty line, answers with status (a status line and an empty line),
// then reads to our close.
inline FakeServer::Script AnswerTitle(std::string status = "HTTP/1.0 200 OK") {
  return [status](Peer& peer) {
    if (peer.ReadUntil("\r\n\r\n")) peer.Send(status + "\r\n\r\n");
    peer.ReadToEnd();
  };
}

class LinkTest : public ::testing::Test {
 protected:
  // Short waits so limits are reached quickly; the steps stay small for the same reason.
  static constexpr LinkTimings kFast{5, 2000, 5, 2000, 2000, 2000};

  LinkTest() { login.headerLines = {"content-type:video/nsv", "icy-name:test"}; }

  // The login's texts come from `login`; the pump and the reasons go to the in-memory window,
  // whose log the link writes too.
  void MakeLink(LinkTimings timings = kFast) {
    const LinkHost host{login, [this] { return ui.ProcessMessages(); },
                        [this](const std::string& reason) { ui.ShowReason(reason); }};
    link = std::make_unique<ServerLink>(host, log, timings,
                                        LinkHooks{titleSpy.Hook(), sourceSpy.Hook()});
  }
  void PointAt(int titlePort, int sourcePort) {
    if (!link) MakeLink();
    link->SetEndpoints("127.0.0.1", titlePort, sourcePort);
  }
  std::vector<std::string> Logged() const { return ui.LogMessages(); }

  FakeLogin login;
  FakeWindow ui;
  Log log = FixedTimeLog(ui);
  SendSpy titleSpy;
  SendSpy sourceSpy;
  std::unique_ptr<ServerLink> link;
};

using Lines = std::vector<std::string>;

}  // namespace tilpaxo::testing
