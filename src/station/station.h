#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "common/log.h"
#include "common/tick_clock.h"
#include "engine/stream_engine.h"
#include "engine/subtitle_submission.h"
#include "net/live_listener.h"
#include "net/live_source.h"
#include "net/server_link.h"
#include "queue/play_queue.h"
#include "station/memo_tick.h"
#include "station/station_status.h"
#include "station/window_link_host.h"
#include "toolkit/window_ops.h"

namespace tilpaxo {

// The parts that the window owns for the life of the program, without any toolkit: the log, the
// server link, the stream engine with its reader, the subtitle submission, the queue's handlers,
// the queue timer and the live listener. Both hosts (the headless one and the window) forward their
// events to the handlers below; the parts themselves stay inside, but for the live listener, whose
// sockets the host watches.
class Station {
 public:
  explicit Station(WindowOps& ui, LinkTimings timings = {});
  Station(const Station&) = delete;
  Station& operator=(const Station&) = delete;

  // Window creation: the engine's start-up values.
  void FormCreate();

  // Stream control.
  void LetsStream1Click();
  void StreamTimerTimer() { engine_.StreamTimerTimer(); }
  // How long the stream ticks from now would certainly have nothing to do (StreamEngine).
  std::chrono::milliseconds StreamTimerQuietFor() const {
    return std::chrono::milliseconds(engine_.QuietForMs());
  }
  void SkipCurrentClick() { engine_.SkipCurrentClick(); }
  void STOPstreaming1Click() { engine_.STOPstreaming1Click(); }
  void FormCloseQuery() { engine_.FormCloseQuery(); }
  // Throws ListenError when a port cannot be opened; the host shows it as an error box.
  void WaitForLiveClick() { live_.WaitForLiveClick(); }
  // "Let live take over": a live source on the second port takes the air while it sends. Off, the
  // second port discards what it receives, and a source that was connected is hung up.
  void SetLiveTakeover(bool on);
  bool LiveTakeover() const { return liveTakeover_; }

  // Auto-add and the reconnect watchdog.
  void MemoTimerTimer();
  // Called before each automatic pick, for hosts whose file list is only current once re-read.
  void SetFileListRefresh(std::function<void()> refresh);
  // Before a start with an empty queue and auto-add on: random picks until `tryStart` takes one.
  QueueTimer::StartPick PickUntilTaken(const std::function<bool()>& tryStart) {
    return memo_.AutoAdd().PickUntilTaken(tryStart);
  }

  // The play queue and the picker.
  void FileListBox1DblClick() { queue_.FileListBox1DblClick(); }
  void FileListBox1KeyUp(int key) { queue_.FileListBox1KeyUp(key); }
  void ListBox2KeyUp(int key) { queue_.ListBox2KeyUp(key); }
  void N1Click() { queue_.N1Click(); }
  void Addplaylist1Click() { queue_.Addplaylist1Click(); }

  // Subtitles: what became of the submission; TekstasKeyDown gives nullopt for keys other than
  // Enter.
  SubtitleOutcome SendSubtitleClick();
  std::optional<SubtitleOutcome> TekstasKeyDown(int key);

  // Read-outs.
  bool Streaming() const { return engine_.Streaming(); }
  // A run whose queue has been streamed to its end: streaming, no file open, nothing queued, and
  // Loop and AutoAdd off, so no later tick would send anything.
  bool QueueFinished() const;
  // The subtitle waiting for its frame, or null when none waits.
  const TSUBT* PendingSubtitle() const;

  // What a status bar shows, read from the engine, the link and the watchdog.
  StationStatus Status() const;

  // The host drives the listener's sockets from its event loop.
  LiveListener& Live() { return live_; }

 private:
  WindowOps& ui_;
  MonotonicTickClock clock_;
  Log log_;
  WindowLinkHost linkHost_;
  ServerLink link_;
  StreamEngine engine_;
  SubtitleSubmission subtitles_;
  PlayQueue queue_;
  MemoTick memo_;
  LiveListener live_;
  LiveSource liveSource_;
  bool liveTakeover_ = false;
  int startsUnderWay_ = 0;  // starts waiting for their login (they pump, so may nest)
  uint32_t logins_ = 0;     // successful logins of starts and of the watchdog
};

}  // namespace tilpaxo
