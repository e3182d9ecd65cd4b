/*
 * Turns the bytes of one connected encoder into whole NSV frames for the stream engine. Received
 * gives login lines to TakeLogin until an empty line ends the headers, then hands the rest to the
 * parser, whose queue is drained through NextLiveFrame and PopLiveFrame. peer_ and stage_ follow
 * the connection, while session_ and parser_ can outlive it, so that frames already queued are
 * still taken after it ends. End and Refuse clear peer_ before hanging up, which tells later
 * callbacks that the end is dealt with.
 */
#include "net/live_source.h"

#include <utility>

#include "net/live_password.h"
#include "net/simple_server.h"

namespace tilpaxo {

namespace {

constexpr uint32_t SimpleServerLoginSeconds() {
  return SimpleServer::kLoginLimitMs / 1000;
}

}  // namespace

LiveSource::LiveSource(std::function<std::string()> password, Log& log, TickClock& clock,
                       size_t maxQueuedBytes)
    : password_(std::move(password)), log_(log), clock_(clock), maxQueuedBytes_(maxQueuedBytes) {}

void LiveSource::Opened(ServedPeer& peer) {
  peer_ = &peer;
  stage_ = Stage::Password;
  line_.clear();
  loginBytes_ = 0;
  session_ = 0;
  parser_.reset();
  lastProgress_ = clock_.TickCount();
}

void LiveSource::Received(std::string_view block) {
  if (peer_ == nullptr) return;
  if (stage_ == Stage::Password || stage_ == Stage::Headers) TakeLogin(block);
  // TakeLogin has cut block down to what follows the empty line, so stream bytes that arrive
  // together with the headers are kept. It may also have hung up, hence the second look at peer_.
  if (peer_ != nullptr && stage_ == Stage::Stream && !block.empty()) TakeStream(block);
}

void LiveSource::TakeLogin(std::string_view& block) {
  while (!block.empty() && peer_ != nullptr && stage_ != Stage::Stream) {
    const size_t lineFeed = block.find('\n');
    const size_t take = lineFeed == std::string_view::npos ? block.size() : lineFeed + 1;
    // Counted before the bytes are appended, so line_ stays within the limit even when no LF ever
    // comes. A login of exactly 16384 bytes passes, one byte more does not.
    loginBytes_ += take;
    if (loginBytes_ > kMaxLoginBytes) {
      const std::string why =
          "its login is longer than " + std::to_string(kMaxLoginBytes) + " bytes";
      if (stage_ == Stage::Password) {
        Refuse(why);
      } else {
        End("refused", why, false);
      }
      return;
    }
    line_.append(block.substr(0, take));
    block.remove_prefix(take);
    // The line goes on in a later block, and line_ holds this part until then.
    if (lineFeed == std::string_view::npos) return;

    // Lines end in LF, with CR before it (this program's own link sends CR CR LF).
    std::string text = std::move(line_);
    // A moved-from string has no specified value, so it is emptied before the next line is added.
    line_.clear();
    text.pop_back();
    while (!text.empty() && text.back() == '\r') text.pop_back();

    if (stage_ == Stage::Password) {
      // Read once, so the login and the reason for its refusal are judged by the same password.
      const std::string password = password_();
      if (!LivePasswordAccepts(text, password)) {
        peer_->Send(kRefused);
        const uint32_t address = peer_->Address();
        // When the station's own password is at fault, the peer is not counted as having guessed
        // wrong.
        if (const Result<> own = CheckLivePassword(password); !own) {
          Refuse("the station's password is not one of its own: " + own.error());
        } else {
          if (door_ != nullptr) door_->WrongPassword(address);
          Refuse("wrong password from " + LiveDoor::AddressText(address));
        }
        return;
      }
      peer_->Send(kAccepted);
      peer_->Settle();
      stage_ = Stage::Headers;
      log_("live source logged in");
    } else if (text.empty()) {
      stage_ = Stage::Stream;
      parser_ = std::make_unique<NsvStreamParser>(maxQueuedBytes_);
      // sessions_ is never reset, so each stream gets a new number, starting from 1; 0 is left to
      // mean no session.
      session_ = ++sessions_;
      lastProgress_ = clock_.TickCount();
    }
  }
}

void LiveSource::TakeStream(std::string_view block) {
  const uint64_t before = parser_->FramesCompleted();
  if (parser_->Feed(block) != NsvStreamParser::Status::Ok) {
    End("ended", parser_->Problem(), true);
    return;
  }
  // Only a completed frame counts as progress. A source that trickles bytes without finishing a
  // frame still runs into the silence limit.
  if (parser_->FramesCompleted() != before) lastProgress_ = clock_.TickCount();
}

void LiveSource::Closed(PortEnd end) {
  if (peer_ == nullptr) return;  // hung up by End, which logged why
  const uint32_t address = peer_->Address();
  // Cleared first, so that Refuse below finds no peer and does not hang up a connection that has
  // already closed.
  peer_ = nullptr;
  if (stage_ == Stage::Password) {
    stage_ = Stage::None;
    if (end == PortEnd::LoginTime) {
      Refuse("a connection from " + LiveDoor::AddressText(address) + " did not log in within " +
             std::to_string(SimpleServerLoginSeconds()) + " s");
    } else if (end == PortEnd::Replaced) {
      Refuse("a connection from " + LiveDoor::AddressText(address) +
             " made way for a newer one before it logged in");
    }
    return;
  }
  if (end == PortEnd::Idle && stage_ == Stage::Headers) {
    log_("live source ended: it sent nothing for 10 s during its login");
    stage_ = Stage::None;
    return;
  }
  if (stage_ == Stage::Stream) {
    log_(parser_->PartialBytes() > 0
             ? "live source ended: its connection ended in the middle of a frame, which is dropped"
             : "live source ended: its connection ended");
  } else if (stage_ == Stage::Headers) {
    log_("live source ended: its connection ended during its login");
  }
  stage_ = Stage::None;
  // The whole frames that came before the end still go out; the partial one never does.
}

void LiveSource::End(const std::string& verb, const std::string& why, bool keepFrames) {
  log_("live source " + verb + ": " + why);
  ServedPeer* peer = peer_;
  peer_ = nullptr;
  stage_ = Stage::None;
  line_.clear();
  if (!keepFrames) {
    parser_.reset();
    session_ = 0;
  }
  if (peer != nullptr) peer->Hangup();
}

void LiveSource::Refuse(const std::string& why) {
  const std::string line = "live source refused: " + why;
  ServedPeer* peer = peer_;
  peer_ = nullptr;
  stage_ = Stage::None;
  line_.clear();
  parser_.reset();
  session_ = 0;
  if (door_ != nullptr) {
    door_->Refused(line);
  } else {
    log_(line);
  }
  if (peer != nullptr) peer->Hangup();
}

void LiveSource::TurnedAway() {
  const std::string line = "live source refused: another live source is connected";
  if (door_ != nullptr) {
    door_->Refused(line);
  } else {
    log_(line);
  }
}

void LiveSource::Drop(const std::string& why) {
  if (peer_ != nullptr) End("ended", why, false);
  // Needed even without a peer, since a source that has ended may have left frames waiting.
  parser_.reset();
  session_ = 0;
}

uint64_t LiveSource::LiveSession() const {
  if (session_ == 0 || parser_ == nullptr) return 0;
  // After its end, a source stays on until its last whole frames have been taken.
  if (peer_ == nullptr && !parser_->HasFrame()) return 0;
  return session_;
}

// The frame stays in the parser's queue, so the pointer must not be used after PopLiveFrame or
// after a call that resets the parser, such as Drop or RefuseLive.
NsvFrame* LiveSource::NextLiveFrame() {
  if (LiveSession() == 0 || !parser_->HasFrame()) return nullptr;
  return &parser_->Front();
}

void LiveSource::PopLiveFrame() {
  if (parser_ != nullptr) parser_->PopFront();
}

size_t LiveSource::LiveFramesWaiting() const {
  return LiveSession() == 0 ? 0 : parser_->FrameCount();
}

void LiveSource::CheckSilence() {
  if (peer_ == nullptr) return;
  if (stage_ != Stage::Stream) return;  // the port times the login
  // Measured from the last whole frame, or from the end of the headers before the first one.
  if (clock_.TickCount() - lastProgress_ < kSilenceLimitMs) return;
  End("ended", "it sent no whole frame for 5 s", true);
}

void LiveSource::RefuseLive(const std::string& why) {
  End("refused", why, false);
}

}  // namespace tilpaxo
