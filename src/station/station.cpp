/*
 * Builds the parts, connects them and passes the host's events on to them. The stream's state
 * stays in the engine; kept here are just the takeover switch, the number of starts under way and
 * the login count. Logins arrive by two routes, a start that ends up streaming and the watchdog's
 * callback, and both add to the same count. Status works its answer out afresh from the engine,
 * the watchdog and the window at each call.
 */
#include "station/station.h"

#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "station/window_live_options.h"
#include "toolkit/key_codes.h"

namespace tilpaxo {

// Members are built in the order the class declares them, whatever the order here, and later ones
// are handed earlier ones: the link needs the log, and the engine needs the log, link and clock.
// Moving a declaration can hand over a part that is not built yet.
Station::Station(WindowOps& ui, LinkTimings timings)
    : ui_(ui),
      log_([&ui](const std::string& line) { ui.AppendLogLine(line); }),
      linkHost_(ui),
      link_(linkHost_.Host(), log_, timings),
      engine_(ui, log_, link_, clock_),
      subtitles_(ui),
      queue_(ui),
      memo_(
          ui, link_, [this] { return engine_.Streaming(); }, QueueTimer::ClockSeed(),
          [this] {
            ++logins_;
            engine_.SourceLoggedIn();
          }),
      // Relayed titles queue with the station's own: one request at a time, the latest last.
      live_(WindowLiveOptions(ui), log_, clock_,
            [this](std::string title) { engine_.Titles().Post(std::move(title)); }),
      liveSource_(WindowLiveOptions(ui).password, log_, clock_) {}

void Station::SetLiveTakeover(bool on) {
  // Setting the same value again changes nothing, so a connected source is not disturbed.
  if (on == liveTakeover_) return;
  liveTakeover_ = on;
  if (!on) liveSource_.Drop("live takeover was turned off");
  live_.SetLiveInput(on ? &liveSource_ : nullptr);
  engine_.SetLiveFeed(on ? &liveSource_ : nullptr);
}

void Station::FormCreate() {
  engine_.FormCreate();
}

void Station::LetsStream1Click() {
  // Noted before the call, so that a click during a running stream is not counted as another
  // login.
  const bool wasStreaming = engine_.Streaming();
  ++startsUnderWay_;
  try {
    engine_.LetsStream1Click();
  } catch (...) {
    // Without this a start that throws would leave Status at Connecting for good.
    --startsUnderWay_;
    throw;
  }
  --startsUnderWay_;
  // A start streams only once its login has succeeded.
  if (!wasStreaming && engine_.Streaming()) ++logins_;
}

void Station::MemoTimerTimer() {
  memo_.Run();
}

StationStatus Station::Status() const {
  StationStatus status;
  // The order matters: a start under way comes before all else, and a login in progress before a
  // stopped stream timer, which on its own means that the connection was lost.
  if (startsUnderWay_ > 0) {
    status.state = StationState::Connecting;
  } else if (!engine_.Streaming()) {
    status.state = StationState::Stopped;
  } else if (memo_.LoginInProgress()) {
    status.state = StationState::Reconnecting;
  } else if (!ui_.IsTimerEnabled(WindowTimer::StreamTimer)) {
    status.state = StationState::ConnectionLost;
  } else {
    status.state = engine_.LiveOnAir() ? StationState::LiveOnTheAir : StationState::OnTheAir;
  }
  status.frames = engine_.RunFrames();
  status.bytes = engine_.RunBytes();
  status.frameTimeUs = engine_.FrameTimeUs();
  // A frame that is not yet due has a negative lateness, shown as 0.
  status.behindMs = engine_.Streaming() ? std::max(0, engine_.NextFrameLateMs()) : 0;
  status.reconnects = memo_.Reconnects();
  status.logins = logins_;
  if (engine_.Streaming() && engine_.HasReader() && engine_.Reader().IsOpen()) {
    status.fileOpen = true;
    status.fileFrames = engine_.FileFrames();
    status.fileBytesRead = engine_.FileBytes();
    struct stat info {};
    const std::string path = ui_.EditText(EditField::NowPlaying);
    // The size comes from the path in the window's field; if stat fails, it keeps its default
    // while the other file values stand.
    if (::stat(path.c_str(), &info) == 0) status.fileSize = static_cast<uint64_t>(info.st_size);
  }
  return status;
}

void Station::SetFileListRefresh(std::function<void()> refresh) {
  memo_.AutoAdd().SetFileListRefresh(std::move(refresh));
}

SubtitleOutcome Station::SendSubtitleClick() {
  // The reader is asked for only once it is known to exist.
  if (!engine_.HasReader()) return SubtitleOutcome::NoReader;
  return subtitles_.SendSubtitleClick(engine_.Reader());
}

std::optional<SubtitleOutcome> Station::TekstasKeyDown(int key) {
  if (key != kEnterKey) return std::nullopt;
  return SendSubtitleClick();
}

bool Station::QueueFinished() const {
  return engine_.Streaming() && engine_.HasReader() && !engine_.Reader().IsOpen() &&
         ui_.QueueCount() == 0 && !ui_.IsChecked(CheckBox::Loop) &&
         !ui_.IsChecked(CheckBox::AutoAdd);
}

const TSUBT* Station::PendingSubtitle() const {
  if (!engine_.HasReader() || !engine_.Reader().Subtitle.Pending) return nullptr;
  // Points into the reader itself, so it shows later changes and must not be kept beyond the
  // reader's life.
  return &engine_.Reader().Subtitle;
}

}  // namespace tilpaxo
