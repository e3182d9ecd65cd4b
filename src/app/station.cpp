#include "app/station.h"

namespace tilpaxo {

Station::Station(WindowOps& ui, LinkTimings timings)
    : ui_(ui),
      log_(ui),
      link_(ui, log_, timings),
      engine_(ui, log_, link_, clock_),
      subtitles_(ui) {}

void Station::FormCreate() {
  engine_.FormCreate();
}

void Station::MemoTimerTimer() {
  // QUEUE TIMER: auto-add and the reconnect watchdog hook in here (src/queue). Until then the
  // queue timer's ticks do nothing, so a lost connection stays lost.
}

void Station::SendSubtitleClick() {
  if (engine_.HasReader()) subtitles_.SendSubtitleClick(engine_.Reader());
}

void Station::TekstasKeyDown(int key) {
  if (engine_.HasReader()) subtitles_.TekstasKeyDown(key, engine_.Reader());
}

bool Station::QueueFinished() {
  return engine_.Streaming() && engine_.HasReader() && !engine_.Reader().IsOpen() &&
         ui_.QueueCount() == 0 && !ui_.IsChecked(CheckBox::Loop);
}

}  // namespace tilpaxo
