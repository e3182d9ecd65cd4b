#include "gui/caret_blink_limit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QStyleHints>

namespace tilpaxo {

CaretBlinkLimit::CaretBlinkLimit(int blinkForMs)
    : flashTimeMs_(QGuiApplication::styleHints()->cursorFlashTime()) {
  if (flashTimeMs_ <= 0) return;
  still_.setSingleShot(true);
  still_.setInterval(blinkForMs);
  connect(&still_, &QTimer::timeout, this, [this] { Still(); });
  still_.start();
  QCoreApplication::instance()->installEventFilter(this);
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

void CaretBlinkLimit::Wake() {
  // Text controls follow the style hint at once: they start or stop their own blink timers.
  if (!Blinking()) QGuiApplication::styleHints()->setCursorFlashTime(flashTimeMs_);
  still_.start();
}

void CaretBlinkLimit::Still() {
  QGuiApplication::styleHints()->setCursorFlashTime(0);
}

}  // namespace tilpaxo
