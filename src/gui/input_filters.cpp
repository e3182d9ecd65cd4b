/*
 * Watches a widget's key events and double-clicks and hands them to a callback without taking them
 * away. Each filter is a child of the widget it watches, so the two go together, and the base
 * class's answer of false lets the event travel on to the widget.
 */
#include "gui/input_filters.h"

#include <QKeyEvent>

#include "toolkit/key_codes.h"

namespace tilpaxo {

int HandlerKeyCode(int qtKey) {
  switch (qtKey) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return kEnterKey;
    case Qt::Key_Delete:
      return kDeleteKey;
    default:
      return 0;
  }
}

KeyEventFilter::KeyEventFilter(QObject* watched, When when, std::function<void(int)> onKey)
    : QObject(watched), when_(when), onKey_(std::move(onKey)) {
  watched->installEventFilter(this);
}

bool KeyEventFilter::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type wanted = when_ == When::Pressed ? QEvent::KeyPress : QEvent::KeyRelease;
  if (event->type() == wanted) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // Only releases are checked for auto-repeat, so a filter for presses calls back again for each
    // repeat of a held key.
    if (when_ == When::Pressed || !key->isAutoRepeat()) onKey_(HandlerKeyCode(key->key()));
  }
  return QObject::eventFilter(watched, event);
}

DoubleClickFilter::DoubleClickFilter(QObject* watched, std::function<void()> onDoubleClick)
    : QObject(watched), onDoubleClick_(std::move(onDoubleClick)) {
  watched->installEventFilter(this);
}

bool DoubleClickFilter::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonDblClick) onDoubleClick_();
  return QObject::eventFilter(watched, event);
}

}  // namespace tilpaxo
