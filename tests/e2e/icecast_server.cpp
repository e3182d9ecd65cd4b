/*
 * Runs a real icecast2 on loopback with a generated configuration. Start() chooses the ports and
 * calls StartOn(), which writes the configuration, spawns the process and succeeds only when all
 * its ports answer. Only then is port_ set, and Restart() uses it to come back on the same ports.
 * Stop() asks the process to end and falls back on Kill() when it does not.
 */
#include "icecast_server.h"

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "loopback.h"

namespace tilpaxo::testing {

namespace {

std::string XmlEscape(const std::string& text) {
  std::string escaped;
  // Going character by character keeps the ampersand of an entity just written from being escaped
  // again. Quotes stay as they are, which is enough for element text but not for attributes.
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

}  // namespace

IcecastServer::IcecastServer(const std::string& password) : password_(password) {}

IcecastServer::IcecastServer(const std::string& password, Options options)
    : password_(password), options_(options) {}

IcecastServer::~IcecastServer() {
  Stop();
}

bool IcecastServer::Start(std::string& why) {
  // Another process can take a free port between the look and the start: try a few pairs.
  for (int attempt = 0; attempt < 5; ++attempt) {
    // The number stands for two ports, itself and the next one: 8000 means 8000 and 8001.
    const int port = FreePortPair();
    if (port < 0) {
      why = "no free pair of loopback ports";
      return false;
    }
    if (options_.stockPort) {
      // The pair's neighbours are taken often enough: a port of its own, free a moment ago.
      const int held = HoldPort(0);
      // Cleared for each attempt, so that a failure here cannot leave the number from the attempt
      // before.
      stockPort_ = -1;
      if (held >= 0) {
        sockaddr_in bound{};
        socklen_t length = sizeof bound;
        if (::getsockname(held, reinterpret_cast<sockaddr*>(&bound), &length) == 0) {
          stockPort_ = ntohs(bound.sin_port);
        }
        ::close(held);
      }
      // For a pair at 8000 a stock port of 8000 or 8001 would clash with it, so such a draw uses
      // up the attempt.
      if (stockPort_ < 0 || stockPort_ == port || stockPort_ == port + 1) continue;
    }
    if (StartOn(port, why)) return true;
  }
  return false;
}

bool IcecastServer::StartOn(int port, std::string& why) {
  // After a restart the folder already exists; mkdir then fails without harm, and its result is
  // not checked.
  const std::string logDir = dir_.PathOf("log");
  ::mkdir(logDir.c_str(), 0755);
  // Stays empty unless run as root, and icecast2 then keeps the user of the test.
  std::string security;
  if (::geteuid() == 0) {
    // icecast2 will not run as root; the user it becomes must be able to write its log.
    const passwd* user = ::getpwnam("icecast2");
    const group* group = ::getgrnam("icecast");
    if (user == nullptr || group == nullptr) {
      why = "user icecast2 or group icecast missing";
      return false;
    }
    // Owning the log folder is not enough: the user must also be able to pass through the folder
    // above it, hence the wider mode set on that one below.
    if (::chown(logDir.c_str(), user->pw_uid, group->gr_gid) != 0) {
      why = "cannot hand the log folder to icecast2";
      return false;
    }
    ::chmod(dir_.Path().c_str(), 0755);
    security =
        "<security><chroot>0</chroot><changeowner><user>icecast2</user><group>icecast</group>"
        "</changeowner></security>";
  }
  const std::string password = XmlEscape(password_);
  // The shoutcast-mount makes icecast2 listen on the following port as well, which is why ports
  // are looked for in pairs. The stock port's socket has no such mount and is left out when
  // stockPort_ is negative.
  const std::string config =
      "<icecast>\n"
      "<location>loopback</location><admin>test@localhost</admin>\n"
      "<limits><clients>20</clients><sources>" +
      std::to_string(options_.sources) +
      "</sources><source-timeout>10</source-timeout>"
      "<burst-on-connect>1</burst-on-connect></limits>\n"
      "<authentication><source-password>" +
      password +
      "</source-password>"
      "<admin-user>admin</admin-user><admin-password>" +
      password +
      "</admin-password>"
      "</authentication>\n"
      "<hostname>127.0.0.1</hostname>\n"
      "<listen-socket><port>" +
      std::to_string(port) +
      "</port><bind-address>127.0.0.1"
      "</bind-address><shoutcast-mount>/stream</shoutcast-mount></listen-socket>\n" +
      (stockPort_ < 0 ? std::string()
                      : "<listen-socket><port>" + std::to_string(stockPort_) +
                            "</port><bind-address>127.0.0.1</bind-address></listen-socket>\n") +
      // Titles are the file names' UTF-8 bytes; without this they are read as ISO-8859-1.
      "<mount><mount-name>/stream</mount-name><charset>UTF-8</charset></mount>\n"
      "<fileserve>1</fileserve>\n"
      "<paths><basedir>/usr/share/icecast2</basedir><logdir>" +
      logDir +
      "</logdir>"
      "<webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin</adminroot>"
      "</paths>\n"
      "<logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog>"
      "<loglevel>3</loglevel></logging>\n" +
      security + "\n</icecast>\n";
  const std::string configPath = dir_.PathOf("icecast.xml");
  WriteFile(configPath, config);

  process_ = std::make_unique<ChildProcess>("/usr/bin/icecast2",
                                            ChildProcess::Options{{"-c", configPath}, {}});
  // It starts in about 1.5 s.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < deadline) {
    // Checked before the ports, so that a server that ends early, for example because a port was
    // taken, fails at once instead of after 15 s and Start() can try another pair.
    if (!process_->Running()) {
      why = "icecast2 ended at start: " + process_->Stderr() + process_->Stdout();
      process_.reset();
      return false;
    }
    // One port may open before another, so a test could be refused if this waited for the first
    // alone.
    if (PortAnswers(port) && PortAnswers(port + 1) && (stockPort_ < 0 || PortAnswers(stockPort_))) {
      port_ = port;
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  why = "icecast2 did not answer on port " + std::to_string(port);
  // Destroying the ChildProcess kills a server that is still running, which frees its ports for
  // the next attempt.
  process_.reset();
  return false;
}

bool IcecastServer::Restart(std::string& why) {
  if (port_ < 0) {
    why = "the server was never started";
    return false;
  }
  // The old process must be gone first, since the new one binds the same ports. Stop() leaves
  // port_ and stockPort_ as they are.
  Stop();
  return StartOn(port_, why);
}

void IcecastServer::Kill() {
  if (!process_) return;
  process_->Signal(SIGKILL);
  // Waiting reaps the process. process_ itself is kept, so its output stays readable until Stop()
  // or a new start replaces it.
  process_->Wait(std::chrono::seconds(5));
}

void IcecastServer::Stop() {
  if (!process_) return;
  process_->Signal(SIGTERM);
  // Tests whether there is an exit code, not its value: an end with status 0 counts as ended. Only
  // 5 s without an end lead to SIGKILL.
  if (!process_->Wait(std::chrono::seconds(5))) Kill();
  process_.reset();
}

}  // namespace tilpaxo::testing
