#pragma once

#include "app/station_status.h"
#include "engine/log.h"
#include "engine/stream_engine.h"
#include "engine/tick_clock.h"
#include "net/live_listener.h"
#include "net/server_link.h"
#include "nsv/subtitle_submission.h"
#include "queue/queue_timer.h"
#include "toolkit/window_ops.h"

namespace tilpaxo {

// The parts that the window owns for the life of the program, without any toolkit: the log, the
// server link, the stream engine with its reader, the subtitle submission and the live listener.
// Both hosts (the headless one and the window) forward their events to the handlers below.
class Station {
 public:
  explicit Station(WindowOps& ui, LinkTimings timings = {});
  Station(const Station&) = delete;
  Station& operator=(const Station&) = delete;

  // Window creation: the engine's start-up values.
  void FormCreate();

  void LetsStream1Click();
  void StreamTimerTimer() { engine_.StreamTimerTimer(); }
  void SkipCurrentClick() { engine_.SkipCurrentClick(); }
  void STOPstreaming1Click() { engine_.STOPstreaming1Click(); }
  void FormCloseQuery() { engine_.FormCloseQuery(); }
  void MemoTimerTimer();
  void SendSubtitleClick();
  void TekstasKeyDown(int key);
  // Throws ListenError when a port cannot be opened; the host shows it as an error box.
  void WaitForLiveClick() { live_.WaitForLiveClick(); }

  // A run whose queue has been streamed to its end: streaming, no file open, nothing queued, and
  // Loop and AutoAdd off, so no later tick would send anything.
  bool QueueFinished();

  bool Streaming() const { return engine_.Streaming(); }
  // What a status bar shows, read from the engine, the link and the watchdog.
  StationStatus Status() const;
  StreamEngine& Engine() { return engine_; }
  ServerLink& Link() { return link_; }
  Log& Logger() { return log_; }
  QueueTimer& Queue() { return queueTimer_; }
  LiveListener& Live() { return live_; }

 private:
  WindowOps& ui_;
  MonotonicTickClock clock_;
  Log log_;
  ServerLink link_;
  StreamEngine engine_;
  SubtitleSubmission subtitles_;
  QueueTimer queueTimer_;
  LiveListener live_;
  int startsUnderWay_ = 0;  // starts waiting for their login (they pump, so may nest)
  uint32_t reconnects_ = 0;
};

}  // namespace tilpaxo
