#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/log.h"
#include "common/tick_clock.h"
#include "engine/title_sender.h"
#include "net/live_feed.h"
#include "net/source_link.h"
#include "nsv/nsv_reader.h"
#include "toolkit/window_ops.h"

namespace tilpaxo {

// How many frames one tick may write: 1 up to 48 frames per second, more above, so that frame
// rates faster than the ticks still keep real time.
uint32_t MaxFramesPerTick(uint32_t frameTimeUs);

// Starts, paces, skips and stops a stream run. All calls on the window thread.
//
// The start's title and login pump window events while they wait, so any handler here can run in
// the middle of it. Afterwards the start looks again at what it may use: the reader only through
// reader_ (never a pointer kept across the call), and it gives up quietly when a stop or another
// start happened meanwhile. A tick never waits: the title of the file it opens goes out from a
// handler of its own right after it, so ticks go on while a title server is slow.
class StreamEngine {
 public:
  StreamEngine(WindowOps& ui, Log& log, SourceLink& link, TickClock& clock);

  void FormCreate();
  void LetsStream1Click();
  void StreamTimerTimer();
  void SkipCurrentClick();
  void STOPstreaming1Click();
  void FormCloseQuery();
  void StopStreaming();
  // A login that succeeded (the start's, the watchdog's): the open file's title goes out again
  // once the server has the source, since icecast2 refuses a title for a mount without one. The
  // new connection begins at a sync frame, which a listener's decoder needs to start.
  void SourceLoggedIn();
  // Live takeover: while `feed` has a source whose format is the stream's, its frames go out in
  // place of the queue's, from a sync frame on and paced by the stream's frame rate; the queue
  // holds its place and comes back with the frame it would have played next, on a fresh schedule.
  // Null: the queue alone, as without the option.
  void SetLiveFeed(LiveFeed* feed);
  bool LiveOnAir() const { return liveSession_ != 0; }
  // Every title for the server goes through it, one request at a time, the latest last.
  TitleSender& Titles() { return titles_; }

  // The reader exists from FormCreate until FormCloseQuery (STOP replaces it at once).
  bool HasReader() const { return reader_ != nullptr; }
  TNSVReader& Reader() { return *reader_; }
  const TNSVReader& Reader() const { return *reader_; }
  bool Streaming() const { return streaming_; }
  uint32_t StartTick() const { return startTick_; }
  uint32_t FramesSent() const { return framesSent_; }
  uint32_t FrameTimeUs() const { return frameTimeUs_; }
  // For a status bar: frames and bytes written since the run started, and how many milliseconds
  // the next frame is overdue (negative while it is not yet due).
  uint64_t RunFrames() const { return runFrames_; }
  uint64_t RunBytes() const { return runBytes_; }
  int32_t NextFrameLateMs() const;
  // For how many milliseconds from now a tick would certainly do nothing: the next frame is not
  // due, nothing of a frame waits to be finished, a file is open, no live source is watched. 0
  // when a tick may have work at once. Only what the engine itself does in time counts: anything
  // else that changes (a command, the watchdog) asks again.
  uint32_t QuietForMs() const;
  // Frames and their bytes read from the open file since it was opened, for where it stands.
  uint64_t FileFrames() const { return fileFrames_; }
  uint64_t FileBytes() const { return fileBytes_; }

 private:
  // The tick's steps; false from a step means the tick ends there.
  bool TakeNextFile();
  void PaceFrame();
  // A connection that went away between ticks stops the stream timer, once logged; true then.
  bool StopIfSourceLost();
  uint32_t DueTime() const;
  // Milliseconds the tick count is past `due`; not yet due while this is 0 or less.
  int32_t LateMs(uint32_t due) const;
  // Reads and writes one frame; false when the file ended or the write failed.
  bool WriteNextFrame();
  enum class Sent { Whole, Unfinished, Failed };
  // Writes what the connection takes of a frame now; a frame counts once it went out whole. On
  // failure the connection is closed and the loss logged.
  Sent Send(const std::vector<uint8_t>& frame);
  // Goes on with a frame that the connection did not take whole; true once it is out.
  bool FinishFrame();
  void LostConnection(const SourceWriteError& error);
  void CountFrame();
  // The due time of the next frame, after the schedule restarted when it was too far off.
  uint32_t ScheduleDue();
  // The live part of a tick; true when live has the air and the queue waits.
  bool LiveStep();
  // Puts the live source on the air at its first waiting sync frame; false while there is none, or
  // when the source was refused.
  bool TakeLiveAir(uint64_t session);
  void PaceLiveFrames();
  // Drops the waiting live frames that are more than kLiveMaxBehindMs behind.
  void TrimLiveBacklog();
  // Empty when a live sync frame has the stream's format, else why not.
  std::string LiveFormatDifference(const NsvFrame& frame) const;
  void BackToQueue();
  std::string TitleOfNowPlaying() const;
  // An unforeseen failure inside a tick: logged, and the run ends as the STOP command ends it.
  void StopAfterFailedTick(const std::string& what);
  std::string NowPlayingText() const;

  WindowOps& ui_;
  Log& log_;
  SourceLink& link_;
  TickClock& clock_;
  TitleSender titles_;
  std::unique_ptr<TNSVReader> reader_;
  uint32_t startTick_ = 0;
  uint32_t framesSent_ = 0;
  uint32_t frameTimeUs_ = 0;
  uint64_t runFrames_ = 0;
  uint64_t runBytes_ = 0;
  uint64_t fileFrames_ = 0;
  uint64_t fileBytes_ = 0;
  uint32_t framesThisTick_ = 0;  // finished or written whole by the tick under way
  bool streaming_ = false;
  bool closing_ = false;  // FormCloseQuery ran: no reader is created any more
  // The tick's last attempt to open the NowPlaying file failed: Loop does not put it back.
  bool nowPlayingFailed_ = false;

  // Bumped by every stop and every start that reaches the reader: a start that waited on the
  // network gives up when it changed.
  uint64_t runGeneration_ = 0;
  // The generation of a start that waits for its title or login; 0 when none does.
  uint64_t pendingStart_ = 0;
  // Set by a login: the title goes out with the first frame written from titleAfterLoginTick_ on.
  bool titleAfterLogin_ = false;
  uint32_t titleAfterLoginTick_ = 0;

  LiveFeed* feed_ = nullptr;
  uint64_t liveSession_ = 0;  // the live source on the air; 0 while the queue has it
  // A new connection has had no sync frame yet: frames before one, the queue's or live, are passed.
  bool connectionNeedsSync_ = false;
  bool liveWaitsForSync_ = false;  // live frames were dropped: the air goes on at a sync frame
  bool liveDropLogged_ = false;    // the live source on the air has been told of dropped frames
  std::vector<uint8_t> spliced_;   // a frame that a subtitle went into after it was read
};

}  // namespace tilpaxo
