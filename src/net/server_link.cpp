#include "net/server_link.h"

#include <string_view>
#include <utility>

#include "net/login_reply.h"
#include "net/socket_error.h"
#include "net/tcp_client.h"

namespace tilpaxo {

namespace {

constexpr std::string_view kLoginLineEnd = "\r\r\n";
constexpr std::string_view kLineEnd = "\r\n";
constexpr int kDefaultTitlePort = 8000;
constexpr int kDefaultSourcePort = 8001;
const char* const kLoopback = "127.0.0.1";

}  // namespace

ServerLink::ServerLink(WindowOps& ui, Log& log, LinkTimings timings, LinkHooks hooks)
    : ui_(ui),
      log_(log),
      timings_(timings),
      title_(std::make_unique<TcpClient>(std::move(hooks.titleSend))),
      source_(std::make_unique<TcpClient>(std::move(hooks.sourceSend))) {
  title_->SetEndpoint(kLoopback, kDefaultTitlePort);
  source_->SetEndpoint(kLoopback, kDefaultSourcePort);
}

ServerLink::~ServerLink() = default;

void ServerLink::SetEndpoints(const std::string& host, int titlePort, int sourcePort) {
  title_->SetEndpoint(host, titlePort);
  source_->SetEndpoint(host, sourcePort);
}

bool ServerLink::ConnectSource() {
  // Set once our own connect succeeded: a later failure then closes this session, so the watchdog
  // can try again, while a connection that was already open (or that a pumped handler opened
  // meanwhile) is left alone.
  bool connected = false;
  uint64_t session = 0;
  try {
    source_->Connect(ui_, timings_.connectStepMs, timings_.connectLimitMs);
    connected = true;
    session = source_->Session();
    log_("connecting...");
    if (!SourceConnected()) {
      log_("can't connect!!! check server address and port. maybe server is down?");
      return false;
    }
    std::string block = ui_.EditText(EditField::PasswordLabel);
    block += kLoginLineEnd;
    log_("password sent");
    if (!SourceConnected()) {
      log_("connection lost");
      return false;
    }
    for (const std::string& line : ui_.HeaderLines()) {
      block += line;
      block += kLoginLineEnd;
    }
    block += kLineEnd;
    source_->Write(block);
    ReadLoginReply([this] { return source_->ReadLine(ui_, timings_.replyWaitMs); });
    log_("headers sent");
    return true;
  } catch (...) {
    log_("SNAFU");
    if (connected) source_->DisconnectSession(session);
    return false;
  }
}

bool ServerLink::SendTitle(const std::string& encodedTitle) {
  bool connected = false;
  uint64_t session = 0;
  try {
    title_->Connect(ui_, timings_.connectStepMs, timings_.connectLimitMs);
    connected = true;
    session = title_->Session();
    const std::string password = ui_.EditText(EditField::PasswordLabel);
    title_->Write("GET /admin.cgi?pass=" + password + "&mode=updinfo&song=" + encodedTitle +
                  " HTTP/1.0\r\n");
    title_->Write("User-Agent:Tilpaxo(Mozilla)\r\n\r\n");
    title_->Disconnect();
    log_("title sent");
    return true;
  } catch (...) {
    log_("meta SNAFU");
    // One failed title must not block every later one on a connection left open.
    if (connected) title_->DisconnectSession(session);
    return false;
  }
}

bool ServerLink::SourceConnected() const {
  return source_->IsOpen();
}

void ServerLink::WriteFrame(const std::vector<uint8_t>& frame) {
  if (!source_->IsOpen()) throw SourceWriteError("frame not sent: the source connection is closed");
  try {
    source_->Write(std::string_view(reinterpret_cast<const char*>(frame.data()), frame.size()));
  } catch (const SocketError& error) {
    throw SourceWriteError(std::string("frame not sent: ") + error.what());
  }
}

void ServerLink::DisconnectSource() {
  source_->Disconnect();
}

}  // namespace tilpaxo
