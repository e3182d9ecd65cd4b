#include "gui/status_panel.h"

#include "gui/local_text.h"

#include <QEvent>

namespace tilpaxo {

namespace {

QLabel* AddPart(QStatusBar* bar, const char* name, int stretch) {
  auto* label = new QLabel(bar);
  label->setObjectName(name);
  bar->addWidget(label, stretch);
  return label;
}

}  // namespace

StatusPanel::StatusPanel(QWidget* parent, std::function<StationStatus()> read)
    : QStatusBar(parent), read_(std::move(read)) {
  setObjectName("StatusBar");
  setSizeGripEnabled(true);
  state_ = AddPart(this, "StatusState", 0);
  progress_ = AddPart(this, "StatusProgress", 0);
  position_ = AddPart(this, "StatusPosition", 0);
  bitRate_ = AddPart(this, "StatusBitRate", 0);
  behind_ = AddPart(this, "StatusBehind", 0);
  reconnects_ = AddPart(this, "StatusReconnects", 0);
  reason_ = AddPart(this, "StatusReason", 1);
  clock_.start();
  timer_.setInterval(kRefreshMs);
  connect(&timer_, &QTimer::timeout, this, [this] { Refresh(); });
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
  Refresh();  // what the operator sees first is current, not up to half a second old
  timer_.start();
}

void StatusPanel::SetReason(const QString& reason) {
  readout_.SetReason(BytesFromText(reason), read_());
  ShowReason();
}

void StatusPanel::ShowReason() {
  const QString reason = TextFromBytes(readout_.Reason());
  reason_->setText(reason);
  reason_->setToolTip(reason);
}

void StatusPanel::Refresh() {
  const StatusReadout::Texts texts = readout_.Update(read_(), clock_.elapsed());
  state_->setText(QString::fromStdString(texts.state));
  progress_->setText(QString::fromStdString(texts.progress));
  position_->setText(QString::fromStdString(texts.position));
  position_->setVisible(!texts.position.empty());
  bitRate_->setText(QString::fromStdString(texts.bitRate));
  behind_->setText(QString::fromStdString(texts.behind));
  reconnects_->setText(QString::fromStdString(texts.reconnects));
  ShowReason();
}

}  // namespace tilpaxo
