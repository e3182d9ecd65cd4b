#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/log.h"
#include "common/tick_clock.h"
#include "net/live_door.h"
#include "net/live_feed.h"
#include "net/port_handler.h"
#include "nsv/nsv_stream_parser.h"

namespace tilpaxo {

// A live encoder on the second listening port, speaking the SHOUTcast v1 source protocol as this
// program speaks it to a server: a password line, the reply, header lines up to an empty one, then
// the stream. Its bytes become whole NSV frames for the stream engine (LiveFeed).
class LiveSource : public PortHandler, public LiveFeed {
 public:
  // What icecast2 answers a good login with, which this program's own link accepts.
  static constexpr std::string_view kAccepted = "OK2\r\nicy-caps:11\r\n\r\n";
  static constexpr std::string_view kRefused = "invalid password\r\n";
  // The password and header lines together, CR and LF included.
  static constexpr size_t kMaxLoginBytes = 16384;
  // A source that sends no whole frame once streaming for this long is ended. Its login has the
  // port's time for it (SimpleServer::kLoginLimitMs) until the password is right.
  static constexpr uint32_t kSilenceLimitMs = 5000;

  // `password` gives the password that a login must carry, read at each login.
  LiveSource(std::function<std::string()> password, Log& log, TickClock& clock,
             size_t maxQueuedBytes = NsvStreamParser::kDefaultMaxQueuedBytes);

  // Where refusals of peers that have not proved the password go, and wrong passwords are counted;
  // null, they are logged as they come.
  void SetDoor(LiveDoor* door) { door_ = door; }

  // PortHandler: the connection on the second port.
  void Opened(ServedPeer& peer) override;
  void Received(std::string_view block) override;
  void Closed(PortEnd end) override;

  // A second source came while this one is on; it was closed unheard.
  void TurnedAway();
  // Hangs up the source, if any, logging why.
  void Drop(const std::string& why);

  // LiveFeed
  uint64_t LiveSession() const override;
  NsvFrame* NextLiveFrame() override;
  void PopLiveFrame() override;
  size_t LiveFramesWaiting() const override;
  void CheckSilence() override;
  void RefuseLive(const std::string& why) override;

 private:
  enum class Stage { None, Password, Headers, Stream };

  // Takes complete login lines from `block`; returns the bytes after the empty line that ends the
  // headers, once they are there.
  void TakeLogin(std::string_view& block);
  void TakeStream(std::string_view block);
  // Logs "live source `verb`: `why`" and hangs up; the whole frames already in stay to be taken
  // when `keepFrames`.
  void End(const std::string& verb, const std::string& why, bool keepFrames);
  // A refusal before the password was proved: through the door.
  void Refuse(const std::string& why);

  std::function<std::string()> password_;
  Log& log_;
  TickClock& clock_;
  size_t maxQueuedBytes_;
  LiveDoor* door_ = nullptr;
  ServedPeer* peer_ = nullptr;
  Stage stage_ = Stage::None;
  std::string line_;
  size_t loginBytes_ = 0;
  uint32_t lastProgress_ = 0;
  uint64_t session_ = 0;
  uint64_t sessions_ = 0;
  std::unique_ptr<NsvStreamParser> parser_;
};

}  // namespace tilpaxo
