#include "gui/caret_blink_limit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QStyleHints>
#include <QWindow>

namespace tilpaxo {

CaretBlinkLimit::CaretBlinkLimit(int blinkForMs)
    : flashTimeMs_(QGuiApplication::styleHints()->cursorFlashTime()) {
  if (flashTimeMs_ <= 0) return;
  still_.setSingleShot(true);
  still_.setInterval(blinkForMs);
  connect(&still_, &QTimer::timeout, this, [this] { Still(); });
  // Keys and clicks come only to the window that has the focus, and a caret blinks only there:
  // with none of ours in front (in the tray, say) there is nothing to watch, and an application's
  // event filter would otherwise see every event, a stream tick's timer among them.
  connect(qGuiApp, &QGuiApplication::focusWindowChanged, this,
          [this](QWindow* window) { Watch(window != nullptr); });
  Watch(QGuiApplication::focusWindow() != nullptr);
}

CaretBlinkLimit::~CaretBlinkLimit() {
  if (flashTimeMs_ > 0) QGuiApplication::styleHints()->setCursorFlashTime(flashTimeMs_);
}

bool CaretBlinkLimit::Blinking() const {
  return QGuiApplication::styleHints()->cursorFlashTime() > 0;
}

bool CaretBlinkLimit::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::FocusIn:
    case QEvent::WindowActivate:
      Wake();
      break;
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

void CaretBlinkLimit::Watch(bool on) {
  if (on == watching_) return;
  watching_ = on;
  if (on) {
    QCoreApplication::instance()->installEventFilter(this);
    Wake();
  } else {
    QCoreApplication::instance()->removeEventFilter(this);
    still_.stop();
  }
}

void CaretBlinkLimit::Wake() {
  // Text controls follow the style hint at once: they start or stop their own blink timers.
  if (!Blinking()) QGuiApplication::styleHints()->setCursorFlashTime(flashTimeMs_);
  still_.start();
}

void CaretBlinkLimit::Still() {
  QGuiApplication::styleHints()->setCursorFlashTime(0);
}

}  // namespace tilpaxo
