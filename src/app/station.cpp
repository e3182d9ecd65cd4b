/*
 * Wires the station's parts together and hands window events on to them. Subtitle events are
 * dropped while the engine has no reader.
 */
#include "app/station.h"

namespace tilpaxo {

Station::Station(WindowOps& ui, LinkTimings timings)
    : ui_(ui),
      log_(ui),
      link_(ui, log_, timings),
      engine_(ui, log_, link_, clock_),
      subtitles_(ui),
      queueTimer_(ui, link_, [this] { return engine_.Streaming(); }),
      live_(ui, link_, clock_) {}

void Station::FormCreate() {
  engine_.FormCreate();
}

void Station::MemoTimerTimer() {
  queueTimer_.MemoTimerTimer();
}

void Station::SendSubtitleClick() {
  if (engine_.HasReader()) subtitles_.SendSubtitleClick(engine_.Reader());
}

void Station::TekstasKeyDown(int key) {
  if (engine_.HasReader()) subtitles_.TekstasKeyDown(key, engine_.Reader());
}

// HasReader() must come before Reader(). A closed reader alone is not the end: with one file still
// queued, QueueCount() is 1 and the answer is false.
bool Station::QueueFinished() {
  return engine_.Streaming() && engine_.HasReader() && !engine_.Reader().IsOpen() &&
         ui_.QueueCount() == 0 && !ui_.IsChecked(CheckBox::Loop) &&
         !ui_.IsChecked(CheckBox::AutoAdd);
}

}  // namespace tilpaxo
