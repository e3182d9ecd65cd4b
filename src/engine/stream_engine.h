#pragma once

#include <cstdint>
#include <memory>

#include "engine/log.h"
#include "engine/tick_clock.h"
#include "net/server_link.h"
#include "nsv/nsv_reader.h"
#include "toolkit/window_ops.h"

namespace tilpaxo {

// Starts, paces, skips and stops a stream run. All calls on the window thread.
class StreamEngine {
 public:
  StreamEngine(WindowOps& ui, Log& log, ServerLink& link, TickClock& clock);

  void FormCreate();
  void LetsStream1Click();
  void StreamTimerTimer();
  void SkipCurrentClick();
  void STOPstreaming1Click();
  void FormCloseQuery();
  void StopStreaming();

  TNSVReader& Reader() { return *reader_; }
  bool Streaming() const { return streaming_; }
  uint32_t StartTick() const { return startTick_; }
  uint32_t FramesSent() const { return framesSent_; }
  uint32_t FrameTimeUs() const { return frameTimeUs_; }

 private:
  WindowOps& ui_;
  Log& log_;
  ServerLink& link_;
  TickClock& clock_;
  std::unique_ptr<TNSVReader> reader_;
  uint32_t startTick_ = 0;
  uint32_t framesSent_ = 0;
  uint32_t frameTimeUs_ = 0;
  bool streaming_ = false;
};

}  // namespace tilpaxo
