#include "gui/status_panel.h"

#include "gui/local_text.h"

#include <QEvent>

namespace tilpaxo {

namespace {

template <typename Label>
Label* AddPart(QStatusBar* bar, const char* name, int stretch) {
  auto* label = new Label(bar);
  label->setObjectName(name);
  bar->addWidget(label, stretch);
  return label;
}

}  // namespace

StatusPanel::StatusPanel(QWidget* parent, std::function<StationStatus()> read)
    : QStatusBar(parent), read_(std::move(read)) {
  setObjectName("StatusBar");
  setSizeGripEnabled(true);
  state_ = AddPart<SteadyLabel>(this, "StatusState", 0);
  progress_ = AddPart<SteadyLabel>(this, "StatusProgress", 0);
  position_ = AddPart<SteadyLabel>(this, "StatusPosition", 0);
  bitRate_ = AddPart<SteadyLabel>(this, "StatusBitRate", 0);
  behind_ = AddPart<SteadyLabel>(this, "StatusBehind", 0);
  reconnects_ = AddPart<SteadyLabel>(this, "StatusReconnects", 0);
  // The reason takes the rest of the bar, and changes seldom.
  reason_ = AddPart<QLabel>(this, "StatusReason", 1);
  clock_.start();
  // Each reading times the next, to the millisecond (see NextStatusReadingMs).
  timer_.setSingleShot(true);
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, [this] { RefreshAndWait(); });
  // A window in the tray wakes up for nothing: the timer follows its window's visibility.
  if (parent != nullptr) parent->window()->installEventFilter(this);
}

bool StatusPanel::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WindowStateChange:
      if (watched == window()) FollowWindow();
      break;
    default:
      break;
  }
  return QStatusBar::eventFilter(watched, event);
}

void StatusPanel::FollowWindow() {
  const bool onScreen = window()->isVisible() && !window()->isMinimized();
  if (onScreen == timer_.isActive()) return;
  if (!onScreen) {
    timer_.stop();
    return;
  }
  RefreshAndWait();  // what the operator sees first is current, not up to a second old
}

void StatusPanel::RefreshAndWait() {
  Refresh();
  timer_.start(nextReadingMs_);
}

void StatusPanel::SetReason(const QString& reason) {
  readout_.SetReason(BytesFromText(reason), read_());
  ShowReason();
}

void StatusPanel::ShowReason() {
  const QString reason = TextFromBytes(readout_.Reason());
  reason_->setText(reason);
  // A tool tip set again, even to the same text, is an event to the label.
  if (reason_->toolTip() != reason) reason_->setToolTip(reason);
}

void StatusPanel::Refresh() {
  const StationStatus status = read_();
  nextReadingMs_ = static_cast<int>(NextStatusReadingMs(status));
  const StatusReadout::Texts texts = readout_.Update(status, clock_.elapsed());
  state_->ShowText(QString::fromStdString(texts.state));
  progress_->ShowText(QString::fromStdString(texts.progress));
  position_->ShowText(QString::fromStdString(texts.position));
  position_->setVisible(!texts.position.empty());
  bitRate_->ShowText(QString::fromStdString(texts.bitRate));
  behind_->ShowText(QString::fromStdString(texts.behind));
  reconnects_->ShowText(QString::fromStdString(texts.reconnects));
  ShowReason();
}

}  // namespace tilpaxo
