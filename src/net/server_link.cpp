#include "net/server_link.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "common/defaults.h"
#include "net/login_reply.h"
#include "net/mount_protocol.h"
#include "net/reply_status.h"
#include "net/socket_error.h"
#include "net/tcp_client.h"
#include "net/title_text.h"

namespace tilpaxo {

namespace {

constexpr std::string_view kLoginLineEnd = "\r\r\n";
constexpr std::string_view kLineEnd = "\r\n";
// The source connection's send buffer, in place of the system's tuning, which grows it to
// megabytes: about two seconds of a 2 Mbit/s stream (the system doubles the figure for its own
// bookkeeping), room for its frames and for what a long, fast path has in flight. More only
// holds stream that has gone stale by the time a stalled server would take it.
constexpr int kSourceSendBufferBytes = 256 * 1024;

TcpClient::Deadline DeadlineIn(int ms) {
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
}

std::string SecondsText(int ms) {
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

// The reason of whatever ended an operation, from inside its catch block.
std::string CurrentFailure() {
  try {
    throw;
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "unexpected error";
  }
}

}  // namespace

ServerLink::ServerLink(LinkHost host, Log& log, LinkTimings timings, LinkHooks hooks)
    : host_(std::move(host)),
      log_(log),
      timings_(timings),
      title_(std::make_unique<TcpClient>(std::move(hooks.titleSend))),
      source_(std::make_unique<TcpClient>(std::move(hooks.sourceSend))) {
  title_->SetEndpoint(defaults::kServer, defaults::kPort);
  source_->SetEndpoint(defaults::kServer, defaults::kPort + 1);
  source_->SetSendBufferLimit(kSourceSendBufferBytes);
}

ServerLink::~ServerLink() = default;

void ServerLink::SetEndpoints(const std::string& host, int titlePort, int sourcePort) {
  target_ = ParseServerText(host, titlePort);
  if (!target_) return;
  if (target_->HasMount()) {
    title_->SetEndpoint(target_->host, target_->port);
    source_->SetEndpoint(target_->host, target_->port);
    return;
  }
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
    if (!target_) throw std::invalid_argument(target_.error());
    source_->Connect(host_.pump, timings_.connectStepMs, timings_.connectLimitMs);
    connected = true;
    session = source_->Session();
    log_("connecting...");
    if (!SourceConnected()) {
      log_("can't connect!!! check server address and port. maybe server is down?");
      return false;
    }
    std::string block = host_.login.Password();
    block += kLoginLineEnd;
    log_("password sent");
    if (!SourceConnected()) {
      log_("connection lost");
      return false;
    }
    if (target_->HasMount()) {
      source_->Write(MountLoginRequest(target_->host, target_->port, target_->mount,
                                       host_.login.Password(), host_.login.HeaderLines()),
                     timings_.writeStallLimitMs);
      AwaitMountAnswer();
      log_("headers sent");
      return true;
    }
    for (const std::string& line : host_.login.HeaderLines()) {
      block += line;
      block += kLoginLineEnd;
    }
    block += kLineEnd;
    source_->Write(block, timings_.writeStallLimitMs);
    AwaitLoginReply();
    log_("headers sent");
    return true;
  } catch (...) {
    Fail("SNAFU", CurrentFailure());
    if (connected) source_->DisconnectSession(session);
    return false;
  }
}

void ServerLink::AwaitLoginReply() {
  const TcpClient::Deadline deadline = DeadlineIn(timings_.replyLimitMs);
  std::vector<std::string> reply;
  try {
    reply = ReadLoginReply(
        [&] { return source_->ReadLine(host_.pump, timings_.replyWaitMs, deadline); });
  } catch (const SocketError& error) {
    if (error.Code() == ETIMEDOUT) {
      throw SocketError(ETIMEDOUT,
                        "no reply to the login from " + source_->Endpoint() + " within " +
                            SecondsText(timings_.replyLimitMs),
                        SocketError::SystemText::Omit);
    }
    if (error.Code() == ECONNRESET && !source_->IsOpen()) {
      // icecast2 answers a wrong password this way.
      throw SocketError(ECONNRESET,
                        source_->Endpoint() +
                            " closed the connection without a reply to the login (wrong password?)",
                        SocketError::SystemText::Omit);
    }
    throw;
  }
  if (IsLoginRefusal(reply)) {
    throw SocketError(EACCES,
                      source_->Endpoint() + " refused the login: " + ShownReplyLine(reply.front()),
                      SocketError::SystemText::Omit);
  }
}

void ServerLink::AwaitMountAnswer() {
  const TcpClient::Deadline deadline = DeadlineIn(timings_.replyLimitMs);
  std::optional<TcpClient::Deadline> continued;
  std::string received;
  for (;;) {
    const MountAnswer answer = ReadMountAnswer(received);
    switch (answer.state) {
      case MountAnswer::State::Accepted:
        return;
      case MountAnswer::State::Refused: {
        // The server's own words, if it says any before it closes (icecast2: "Mountpoint in use").
        const size_t bodyLimit = std::min<size_t>(answer.contentLength.value_or(4096), 4096);
        std::string body = received.substr(answer.headEnd, bodyLimit);
        if (body.size() < bodyLimit) {
          body += source_->ReadRest(host_.pump, timings_.replyWaitMs,
                                    std::min(deadline, DeadlineIn(timings_.continueWaitMs)),
                                    bodyLimit - body.size());
        }
        throw SocketError(EACCES,
                          MountRefusalReason(answer, body, source_->Endpoint(), target_->mount),
                          SocketError::SystemText::Omit);
      }
      case MountAnswer::State::NotHttp:
      case MountAnswer::State::TooLong:
        throw SocketError(EPROTO,
                          MountRefusalReason(answer, {}, source_->Endpoint(), target_->mount),
                          SocketError::SystemText::Omit);
      case MountAnswer::State::AfterContinue:
        if (!continued) continued = std::min(deadline, DeadlineIn(timings_.continueWaitMs));
        break;
      case MountAnswer::State::Incomplete:
        break;
    }
    try {
      received += source_->ReadLine(host_.pump, timings_.replyWaitMs, continued.value_or(deadline));
      received += '\n';
    } catch (const SocketError& error) {
      // After "100 Continue" and nothing final, the server waits for the stream.
      if (error.Code() == ETIMEDOUT && continued && source_->IsOpen()) return;
      if (error.Code() == ETIMEDOUT) {
        throw SocketError(ETIMEDOUT,
                          "no answer to the login to " + target_->mount + " from " +
                              source_->Endpoint() + " within " + SecondsText(timings_.replyLimitMs),
                          SocketError::SystemText::Omit);
      }
      if (error.Code() == ECONNRESET && !source_->IsOpen()) {
        throw SocketError(ECONNRESET,
                          source_->Endpoint() + " closed the connection without answering the " +
                              "login to " + target_->mount,
                          SocketError::SystemText::Omit);
      }
      throw;
    }
  }
}

bool ServerLink::SendTitle(const std::string& encodedTitle) {
  bool connected = false;
  uint64_t session = 0;
  try {
    if (!target_) throw std::invalid_argument(target_.error());
    title_->Connect(host_.pump, timings_.titleStepMs, timings_.titleConnectLimitMs);
    connected = true;
    session = title_->Session();
    if (target_->HasMount()) {
      title_->Write(MountTitleRequest(target_->host, target_->port, target_->mount,
                                      host_.login.Password(), encodedTitle),
                    timings_.writeStallLimitMs);
      CheckTitleAnswer();
      title_->Disconnect();
      log_("title sent");
      return true;
    }
    // A password with "&", "+", "%", "#" or a blank would otherwise change the query.
    const std::string password = EncodeQueryValue(host_.login.Password());
    title_->Write(
        "GET /admin.cgi?pass=" + password + "&mode=updinfo&song=" + encodedTitle + " HTTP/1.0\r\n",
        timings_.writeStallLimitMs);
    title_->Write("User-Agent:Tilpaxo(Mozilla)\r\n\r\n", timings_.writeStallLimitMs);
    CheckTitleAnswer();
    title_->Disconnect();
    log_("title sent");
    return true;
  } catch (...) {
    Fail("meta SNAFU", CurrentFailure());
    // One failed title must not block every later one on a connection left open.
    if (connected) title_->DisconnectSession(session);
    return false;
  }
}

void ServerLink::CheckTitleAnswer() {
  std::string status;
  try {
    status = CleanReplyLine(
        title_->ReadLine(host_.pump, timings_.titleStepMs, DeadlineIn(timings_.titleReplyLimitMs)));
  } catch (const SocketError&) {
    // The request went out; a server that does not answer it (in time) has not refused it.
    return;
  }
  const std::optional<int> code = ReplyStatus(status);
  if (code == 401 && target_ && target_->HasMount()) {
    throw SocketError(EACCES,
                      title_->Endpoint() + " refused the password for the title of " +
                          target_->mount + ": " + ShownReplyLine(status),
                      SocketError::SystemText::Omit);
  }
  if (IsErrorStatus(code)) {
    throw SocketError(EACCES, title_->Endpoint() + " refused the title: " + ShownReplyLine(status),
                      SocketError::SystemText::Omit);
  }
}

void ServerLink::Fail(const std::string& logLine, const std::string& reason) {
  log_(logLine);
  if (host_.showReason) host_.showReason(logLine + ": " + reason);
}

bool ServerLink::SourceConnected() const {
  return source_->IsOpen();
}

bool ServerLink::WriteFrame(const std::vector<uint8_t>& frame) {
  // Frames must arrive whole and in order: a new one never goes out in the middle of another.
  if (FrameUnfinished()) throw std::logic_error("a frame was written before the last one finished");
  if (!source_->IsOpen()) throw SourceWriteError("frame not sent: the source connection is closed");
  size_t taken = 0;
  try {
    taken = source_->SendNow(
        std::string_view(reinterpret_cast<const char*>(frame.data()), frame.size()),
        timings_.writeStallLimitMs);
  } catch (const SocketError& error) {
    throw SourceWriteError(std::string("frame not sent: ") + error.what());
  }
  if (taken == frame.size()) return true;
  // Kept as a copy: the caller's buffer holds the next frame by the time this one goes on.
  unfinished_.assign(frame.begin() + static_cast<std::ptrdiff_t>(taken), frame.end());
  unfinishedAt_ = 0;
  unfinishedSession_ = source_->Session();
  return false;
}

bool ServerLink::FrameUnfinished() const {
  return unfinishedAt_ < unfinished_.size() && source_->IsOpen() &&
         unfinishedSession_ == source_->Session();
}

bool ServerLink::FinishFrame() {
  if (!FrameUnfinished()) {
    unfinished_.clear();
    unfinishedAt_ = 0;
    return true;
  }
  try {
    unfinishedAt_ += source_->SendNow(
        std::string_view(reinterpret_cast<const char*>(unfinished_.data()) + unfinishedAt_,
                         unfinished_.size() - unfinishedAt_),
        timings_.writeStallLimitMs);
  } catch (const SocketError& error) {
    unfinished_.clear();
    unfinishedAt_ = 0;
    throw SourceWriteError(std::string("frame not finished: ") + error.what());
  }
  if (unfinishedAt_ < unfinished_.size()) return false;
  unfinished_.clear();
  unfinishedAt_ = 0;
  return true;
}

void ServerLink::DisconnectSource() {
  unfinished_.clear();
  unfinishedAt_ = 0;
  source_->Disconnect();
}

}  // namespace tilpaxo
