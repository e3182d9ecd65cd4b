#include "engine/stream_engine.h"

#include <exception>
#include <new>

#include "common/defaults.h"
#include "common/int_from_text.h"
#include "common/stop_request.h"
#include "net/title_text.h"
#include "nsv/nsv_frame_build.h"
#include "nsv/nsv_helper.h"

namespace tilpaxo {
namespace {

constexpr uint32_t kHeadStartMs = 1000;
constexpr int32_t kRestartOffsetMs = 3000;
constexpr int32_t kMinFrameBytes = 7;
// icecast2 creates the mount when the first stream bytes reach it; a title after a login waits
// for frames written this long after it, so that the server has surely read some.
constexpr uint32_t kTitleAfterLoginMs = 500;
// Live frames waiting longer than this (a source faster than its frame rate, frames piled up
// while the server was away) are dropped, and the air goes on at the next sync frame.
constexpr uint32_t kLiveMaxBehindMs = 2000;
// After a new connection the queue passes over at most this many frame headers per tick on its
// way to a sync frame, so that the search never holds a tick up.
constexpr int kSyncSearchFramesPerTick = 256;
constexpr const char* kNoFrameTime = "its frame-rate code 0 names no frame rate";

// Whether the file opens with the format lock and its frame-rate code names no rate. A reader of
// its own looks, so that refusing the file leaves the stream's locked format and open file alone.
// A frame that starts with the sync marker and holds the whole sync header.
bool IsSyncHeaderWhole(const std::vector<uint8_t>& frame) {
  return frame.size() >= kNsvSyncHeaderSize && IsNsvSyncFrame(frame);
}

bool NamesNoFrameTime(const std::string& path) {
  TNSVReader probe;
  return probe.Open(path, true) >= 0 && FrameDurationUs(probe.Format()) == 0;
}

}  // namespace

uint32_t MaxFramesPerTick(uint32_t frameTimeUs) {
  // A tick comes every 20 ms plus the handler's own time, about 48.5 times a second. Up to 48
  // frames per second one frame per tick keeps up; above, a tick writes what is due, at most the
  // frames of one such interval (rounded up), so a stream that fell behind never goes out in a
  // burst.
  constexpr uint32_t kOneFrameUpToUs = 1'000'000 / 48;
  if (frameTimeUs == 0 || frameTimeUs >= kOneFrameUpToUs) return 1;
  return (kOneFrameUpToUs + frameTimeUs - 1) / frameTimeUs;
}

StreamEngine::StreamEngine(WindowOps& ui, Log& log, SourceLink& link, TickClock& clock)
    : ui_(ui), log_(log), link_(link), clock_(clock), titles_(ui, link) {}

void StreamEngine::FormCreate() {
  reader_ = std::make_unique<TNSVReader>();
  streaming_ = false;
  closing_ = false;
}

void StreamEngine::LetsStream1Click() {
  // A start while another waits for its title or login does nothing: closing that login would
  // leave the station silent, and this one would drop the first file unplayed.
  if (pendingStart_ != 0 && pendingStart_ == runGeneration_) return;
  if (ui_.QueueCount() == 0) {
    ui_.ShowMessage(
        "u need at least 1 file to be in listbox2 (u probably have now idea which is it "
        "listbox2:))");
    return;
  }
  if (!reader_) return;  // the window is closing

  const uint64_t generation = ++runGeneration_;
  pendingStart_ = generation;
  struct EndOfStart {
    uint64_t& pending;
    uint64_t mine;
    ~EndOfStart() {
      if (pending == mine) pending = 0;
    }
  } endOfStart{pendingStart_, generation};
  const std::string path = ui_.QueueItem(0);

  const auto refuse = [&](const std::string& why) {
    const std::string line = "can't open or not valid: " + path;
    log_(line);
    ui_.ShowReason(line + ": " + why);
  };
  // A frame-rate code of 0 names no frame time: such a file is refused like one that does not open.
  if (NamesNoFrameTime(path)) return refuse(kNoFrameTime);
  if (reader_->Open(path, true) < 0) return refuse(reader_->OpenFailure());
  const uint32_t frameTimeUs = FrameDurationUs(reader_->Format());
  if (frameTimeUs == 0) {  // the file was replaced since the look above
    reader_->Close();
    return refuse(kNoFrameTime);
  }
  frameTimeUs_ = frameTimeUs;
  log_("Frametime usec: " + std::to_string(frameTimeUs_));

  ui_.SetEditText(EditField::NowPlaying, path);
  nowPlayingFailed_ = false;
  fileFrames_ = 0;
  fileBytes_ = 0;
  ui_.QueueDelete(0);

  const int32_t port = IntFromText(ui_.EditText(EditField::PortLabel), defaults::kPort);
  // Wraps instead of overflowing for a port text of 2147483647; the connect then fails.
  const auto sourcePort = static_cast<int32_t>(static_cast<uint32_t>(port) + 1u);
  link_.SetEndpoints(ui_.EditText(EditField::URLLabel), port, sourcePort);

  // The start's title goes after its login only (SourceLoggedIn): before it, a server refuses it
  // or gives it to another source that holds the mount. One still waiting is of the file before.
  titles_.DropWaiting();

  const bool connected = link_.ConnectSource();
  if (generation != runGeneration_) {
    // Stopped or started anew while the login waited: this start is void. A login that got through
    // anyway must not leave a source connection open that no run owns.
    if (connected && !streaming_) link_.DisconnectSource();
    return;
  }
  if (!connected) {
    // A start during a run keeps that run's login: the new file's title goes out as a tick's does.
    if (streaming_ && link_.SourceConnected() && ui_.IsChecked(CheckBox::SendFileName)) {
      titles_.Post(TitleOfNowPlaying());
    }
    return;
  }

  ui_.SetTimerEnabled(WindowTimer::MemoTimer, true);
  ui_.SetTimerEnabled(WindowTimer::StreamTimer, true);
  startTick_ = clock_.TickCount() - kHeadStartMs;
  framesSent_ = 0;
  runFrames_ = 0;
  runBytes_ = 0;
  log_("connected to server, preparing to stream...");
  streaming_ = true;
  SourceLoggedIn();
}

void StreamEngine::SourceLoggedIn() {
  connectionNeedsSync_ = true;
  titleAfterLogin_ = true;
  titleAfterLoginTick_ = clock_.TickCount() + kTitleAfterLoginMs;
}

void StreamEngine::StreamTimerTimer() {
  if (!reader_) return;  // the window is closing
  try {
    framesThisTick_ = 0;
    // A frame that the connection did not take whole goes on before anything new.
    if (link_.FrameUnfinished() && !FinishFrame()) return;
    if (LiveStep()) return;
    if (!reader_->IsOpen()) {
      if (!TakeNextFile()) return;
      if (ui_.IsChecked(CheckBox::SendFileName)) titles_.Post(TitleOfNowPlaying());
    }
    PaceFrame();
  } catch (const std::exception& error) {
    StopAfterFailedTick(error.what());
  } catch (...) {
    StopAfterFailedTick("unknown error");
  }
}

void StreamEngine::StopAfterFailedTick(const std::string& what) {
  log_("tick failed: " + what);
  StopStreaming();
  if (!closing_) reader_ = std::make_unique<TNSVReader>();
}

bool StreamEngine::TakeNextFile() {
  // A file that failed to open is not put back: with nothing else queued it would be tried, and
  // logged, on every tick.
  if (ui_.IsChecked(CheckBox::Loop) && !nowPlayingFailed_) ui_.QueueAppend(NowPlayingText());
  for (;;) {
    if (ui_.QueueCount() == 0) return false;
    const std::string entry = ui_.QueueItem(0);
    log_("trying to open " + entry);
    ui_.SetEditText(EditField::NowPlaying, entry);
    ui_.QueueDelete(0);
    nowPlayingFailed_ = reader_->Open(NowPlayingText(), false) < 0;
    if (!nowPlayingFailed_) break;
    ui_.ShowReason("skipped " + entry + ": " + reader_->OpenFailure());
  }
  log_("opened " + NowPlayingText());
  fileFrames_ = 0;
  fileBytes_ = 0;
  return true;
}

void StreamEngine::SetLiveFeed(LiveFeed* feed) {
  if (feed == feed_) return;
  if (liveSession_ != 0) BackToQueue();
  feed_ = feed;
}

bool StreamEngine::LiveStep() {
  if (feed_ == nullptr) return false;
  feed_->CheckSilence();
  const uint64_t session = feed_->LiveSession();
  if (liveSession_ != 0 && session != liveSession_) BackToQueue();
  if (!streaming_ || session == 0) return false;
  if (liveSession_ == 0 && !TakeLiveAir(session)) return false;
  if (StopIfSourceLost()) return true;
  PaceLiveFrames();
  return true;
}

bool StreamEngine::TakeLiveAir(uint64_t session) {
  // Frames left from before (a stop, a refusal) may wait in front: live takes the air only at a
  // sync frame whose format has been checked.
  TrimLiveBacklog();
  NsvFrame* first = nullptr;
  while ((first = feed_->NextLiveFrame()) != nullptr && !IsSyncHeaderWhole(first->bytes)) {
    feed_->PopLiveFrame();
  }
  if (first == nullptr) return false;
  const std::string difference = LiveFormatDifference(*first);
  if (!difference.empty()) {
    feed_->RefuseLive(difference);
    return false;
  }
  liveSession_ = session;
  liveWaitsForSync_ = false;
  // Live has a schedule of its own, its first frame due at once.
  startTick_ = clock_.TickCount() - 1;
  framesSent_ = 0;
  log_("live source on the air");
  return true;
}

void StreamEngine::PaceLiveFrames() {
  TrimLiveBacklog();
  const uint32_t firstDue = ScheduleDue();
  const uint32_t most = MaxFramesPerTick(frameTimeUs_);
  for (bool first = true; framesThisTick_ < most; first = false) {
    if (LateMs(first ? firstDue : DueTime()) <= 0) return;
    NsvFrame* frame = feed_->NextLiveFrame();
    if (frame == nullptr) return;
    if (IsSyncHeaderWhole(frame->bytes)) {
      // A source that changes its format mid-stream would break every listener's decoder.
      const std::string difference = LiveFormatDifference(*frame);
      if (!difference.empty()) {
        feed_->RefuseLive(difference);
        BackToQueue();
        return;
      }
      liveWaitsForSync_ = false;
      connectionNeedsSync_ = false;
    } else if (liveWaitsForSync_ || connectionNeedsSync_) {
      feed_->PopLiveFrame();
      continue;
    }
    // A subtitle typed during live goes into the live frames as into the queue's.
    const bool spliced = SpliceSubtitleInto(frame->bytes, reader_->Subtitle, spliced_);
    const Sent sent = Send(spliced ? spliced_ : frame->bytes);
    // The link keeps what it has not sent yet; a frame whose write failed is lost, as the queue's.
    feed_->PopLiveFrame();
    if (sent != Sent::Whole) return;
  }
}

void StreamEngine::TrimLiveBacklog() {
  if (frameTimeUs_ == 0) return;
  const uint64_t keep = uint64_t{kLiveMaxBehindMs} * 1000u / frameTimeUs_ + 1;
  size_t waiting = feed_->LiveFramesWaiting();
  if (waiting <= keep) return;
  for (; waiting > keep; --waiting) feed_->PopLiveFrame();
  liveWaitsForSync_ = true;
  if (liveDropLogged_) return;
  liveDropLogged_ = true;
  log_("live source: frames more than " + std::to_string(kLiveMaxBehindMs / 1000) +
       " s behind dropped, the air goes on at its next sync frame");
}

std::string StreamEngine::LiveFormatDifference(const NsvFrame& frame) const {
  return FormatDifference(FormatOfSyncHeader(frame.bytes.data()), reader_->Format());
}

void StreamEngine::BackToQueue() {
  liveSession_ = 0;
  liveDropLogged_ = false;
  if (!streaming_) return;
  // The queue held its place: it goes on with the frame it would have played next.
  startTick_ = clock_.TickCount();
  framesSent_ = 0;
  log_("live source off the air, the queue goes on where it was");
  if (reader_ && reader_->IsOpen() && ui_.IsChecked(CheckBox::SendFileName)) {
    titles_.Post(TitleOfNowPlaying());
  }
}

void StreamEngine::PaceFrame() {
  if (StopIfSourceLost()) return;
  // The first frame goes by the due time from before a restart; later ones by the schedule's.
  const uint32_t firstDue = ScheduleDue();
  const uint32_t maxFrames = MaxFramesPerTick(frameTimeUs_);
  for (bool first = true; framesThisTick_ < maxFrames; first = false) {
    if (LateMs(first ? firstDue : DueTime()) <= 0) return;
    if (!WriteNextFrame()) return;
  }
}

bool StreamEngine::StopIfSourceLost() {
  if (link_.SourceConnected()) return false;
  ui_.SetTimerEnabled(WindowTimer::StreamTimer, false);
  log_("Lost connection to server");
  return true;
}

uint32_t StreamEngine::ScheduleDue() {
  const uint32_t due = DueTime();
  const int32_t offset = LateMs(due);
  if (offset > kRestartOffsetMs || offset < -kRestartOffsetMs) {
    startTick_ = clock_.TickCount();
    framesSent_ = 0;
  }
  return due;
}

uint32_t StreamEngine::DueTime() const {
  // Elapsed stream time in microseconds needs 64 bits after about 71.6 minutes; the due time
  // wraps with the tick count.
  const uint64_t elapsedUs = static_cast<uint64_t>(framesSent_) * frameTimeUs_;
  return startTick_ + static_cast<uint32_t>(elapsedUs / 1000u);
}

int32_t StreamEngine::LateMs(uint32_t due) const {
  // A signed difference, so that the tick count passing 2^32 while the due time has not (or the
  // other way round) does not hold the stream until the restart.
  return static_cast<int32_t>(clock_.TickCount() - due);
}

bool StreamEngine::WriteNextFrame() {
  if (connectionNeedsSync_) {
    // A new connection starts at a sync frame; the frames before it stay unsent, and a pending
    // subtitle waits for that one. Spread over ticks when it is far.
    const TNSVReader::SyncSearch search = reader_->SkipToSync(kSyncSearchFramesPerTick);
    if (search == TNSVReader::SyncSearch::NotYet) return false;
    if (search == TNSVReader::SyncSearch::AtSync) connectionNeedsSync_ = false;
  }
  if (reader_->ReadFrame() < kMinFrameBytes) {
    reader_->Close();
    log_(NowPlayingText() + " done");
    return false;
  }
  ++fileFrames_;
  fileBytes_ += reader_->FrameBuffer().size();
  const Sent sent = Send(reader_->FrameBuffer());
  if (sent == Sent::Failed) return false;
  if (titleAfterLogin_ && static_cast<int32_t>(clock_.TickCount() - titleAfterLoginTick_) >= 0) {
    titleAfterLogin_ = false;
    if (ui_.IsChecked(CheckBox::SendFileName)) titles_.Post(TitleOfNowPlaying());
  }
  return sent == Sent::Whole;
}

StreamEngine::Sent StreamEngine::Send(const std::vector<uint8_t>& frame) {
  bool whole = false;
  try {
    whole = link_.WriteFrame(frame);
  } catch (const SourceWriteError& error) {
    LostConnection(error);
    return Sent::Failed;
  }
  runBytes_ += frame.size();
  if (!whole) return Sent::Unfinished;
  CountFrame();
  return Sent::Whole;
}

bool StreamEngine::FinishFrame() {
  try {
    if (!link_.FinishFrame()) return false;
  } catch (const SourceWriteError& error) {
    LostConnection(error);
    return false;
  }
  CountFrame();
  return true;
}

void StreamEngine::CountFrame() {
  ++framesSent_;
  ++runFrames_;
  ++framesThisTick_;
}

void StreamEngine::LostConnection(const SourceWriteError& error) {
  link_.DisconnectSource();
  ui_.SetTimerEnabled(WindowTimer::StreamTimer, false);
  // A write given up for a stop signal: the server was not lost, and the stop that follows ends
  // the run with its own line.
  if (StopRequested()) return;
  log_("Lost connection to server");
  ui_.ShowReason(std::string("Lost connection to server: ") + error.what());
}

int32_t StreamEngine::NextFrameLateMs() const {
  return LateMs(DueTime());
}

uint32_t StreamEngine::QuietForMs() const {
  if (!streaming_ || !reader_ || !reader_->IsOpen() || feed_ != nullptr) return 0;
  if (!link_.SourceConnected() || link_.FrameUnfinished()) return 0;
  const int32_t ahead = -LateMs(DueTime());
  // A schedule this far ahead is restarted by the next tick.
  if (ahead <= 0 || ahead > kRestartOffsetMs) return 0;
  return static_cast<uint32_t>(ahead);
}

void StreamEngine::SkipCurrentClick() {
  if (!reader_) return;
  reader_->Close();
  StreamTimerTimer();
}

void StreamEngine::STOPstreaming1Click() {
  StopStreaming();
  reader_ = std::make_unique<TNSVReader>();
}

void StreamEngine::FormCloseQuery() {
  closing_ = true;
  StopStreaming();
}

void StreamEngine::StopStreaming() {
  ++runGeneration_;
  // A title that has not gone out yet belongs to the run that ends here.
  titles_.DropWaiting();
  titleAfterLogin_ = false;
  liveSession_ = 0;  // a live source still connected may take the air again in the next run
  liveDropLogged_ = false;
  connectionNeedsSync_ = false;
  streaming_ = false;
  ui_.SetTimerEnabled(WindowTimer::StreamTimer, false);
  ui_.SetTimerEnabled(WindowTimer::MemoTimer, false);
  link_.DisconnectSource();
  log_("disconnected from server, my master :)");
  reader_.reset();
}

std::string StreamEngine::TitleOfNowPlaying() const {
  return PercentEncode(TitleFromPath(NowPlayingText()));
}

std::string StreamEngine::NowPlayingText() const {
  return ui_.EditText(EditField::NowPlaying);
}

}  // namespace tilpaxo
