#pragma once

#include <QElapsedTimer>
#include <QLabel>
#include <QStatusBar>
#include <QTimer>
#include <functional>

#include "gui/steady_label.h"
#include "station/station_status.h"

namespace tilpaxo {

// The status bar under the controls: the station's state (live or the queue on the air), frames
// and stream time, the open file's position and length, bit rate, how far the stream is behind
// its schedule, the reconnects, and the reason of the latest failure. It reads the station about
// once a second while its window is on the screen (never more than twice a second, never once per
// tick), timed so that its clocks step evenly; its timer stops while the window is hidden (in the
// tray, say) or minimised, and the bar is read afresh the moment the window comes back.
class StatusPanel : public QStatusBar {
  Q_OBJECT

 public:
  StatusPanel(QWidget* parent, std::function<StationStatus()> read);

  // The reason of the latest failure or skipped file, beside the log's lines, until the station
  // next logs in; empty clears it.
  void SetReason(const QString& reason);
  // Reads the station now.
  void Refresh();

  // Whether the timed reading runs.
  bool Refreshing() const { return timer_.isActive(); }

  QLabel* StateLabel() const { return state_; }
  QLabel* ProgressLabel() const { return progress_; }
  QLabel* PositionLabel() const { return position_; }
  QLabel* BitRateLabel() const { return bitRate_; }
  QLabel* BehindLabel() const { return behind_; }
  QLabel* ReconnectsLabel() const { return reconnects_; }
  QLabel* ReasonLabel() const { return reason_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowReason();
  // Runs the timer exactly while the window is on the screen.
  void FollowWindow();
  // Reads the station, then waits for the next reading that this one timed.
  void RefreshAndWait();

  std::function<StationStatus()> read_;
  StatusReadout readout_;
  QElapsedTimer clock_;
  QTimer timer_;
  int nextReadingMs_ = 1000;
  // Read every second or so, hence of steady size; the reason takes the rest of the bar.
  SteadyLabel* state_;
  SteadyLabel* progress_;
  SteadyLabel* position_;
  SteadyLabel* bitRate_;
  SteadyLabel* behind_;
  SteadyLabel* reconnects_;
  QLabel* reason_;
};

}  // namespace tilpaxo
