/*
 * Hides a minimised window behind a tray icon and brings it back on a click. An event filter on
 * the window notices the minimising, and SendToTray then saves the place and state that
 * ShowApplication restores. While inTray_ is set, a timer checks every two seconds that a tray
 * still exists and shows the window if it does not.
 */
#include "gui/tray_icon.h"

#include <QEvent>
#include <QWidget>

namespace tilpaxo {

namespace {
constexpr int kTrayWatchMs = 2000;
}  // namespace

TrayIcon::TrayIcon(QWidget* window, const QIcon& icon)
    : QObject(window), window_(window), icon_(icon) {
  icon_.setObjectName("JvTrayIcon1");
  icon_.setToolTip(QString());
  connect(&icon_, &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason) { emit clicked(); });
  trayWatch_.setInterval(kTrayWatchMs);
  connect(&trayWatch_, &QTimer::timeout, this, [this] { CheckTrayStillThere(); });
  window_->installEventFilter(this);
  icon_.show();
}

bool TrayIcon::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_ && event->type() == QEvent::WindowStateChange && !inTray_ &&
      window_->isMinimized() && TrayAvailable()) {
    // Hidden once the minimise has been handled, not in the middle of it.
    QTimer::singleShot(0, this, [this] {
      // Asked again because the window may have been restored before this queued call ran.
      if (window_->isMinimized()) SendToTray();
    });
  }
  return QObject::eventFilter(watched, event);
}

bool TrayIcon::TrayAvailable() const {
  return QSystemTrayIcon::isSystemTrayAvailable() && icon_.isVisible();
}

bool TrayIcon::StartInTray(bool maximised) {
  if (!TrayAvailable()) return false;
  placeBeforeTray_ = window_->geometry();
  stateBeforeTray_ = maximised ? Qt::WindowMaximized : Qt::WindowNoState;
  inTray_ = true;
  trayWatch_.start();
  return true;
}

void TrayIcon::SendToTray() {
  // The geometry of the unmaximised window, which geometry() would not give for a maximised one.
  placeBeforeTray_ = window_->normalGeometry();
  // Only the minimised bit goes: a window minimised while maximised comes back maximised.
  stateBeforeTray_ = window_->windowState() & ~Qt::WindowMinimized;
  inTray_ = true;
  window_->hide();
  trayWatch_.start();
}

void TrayIcon::ShowApplication() {
  if (!inTray_) {
    if (window_->isMinimized())
      window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
    window_->show();
    window_->raise();
    window_->activateWindow();
    return;
  }
  inTray_ = false;
  trayWatch_.stop();
  window_->setWindowState(stateBeforeTray_);
  // A maximised or full-screen window takes its size from that state, so the saved place is set
  // only for a normal one.
  const bool ownPlace = !(stateBeforeTray_ & (Qt::WindowMaximized | Qt::WindowFullScreen));
  if (ownPlace) window_->setGeometry(placeBeforeTray_);
  window_->show();
  window_->raise();
  window_->activateWindow();
}

void TrayIcon::CheckTrayStillThere() {
  if (inTray_ && !QSystemTrayIcon::isSystemTrayAvailable()) ShowApplication();
}

}  // namespace tilpaxo
