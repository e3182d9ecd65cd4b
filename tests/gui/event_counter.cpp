/*
 * Installs itself as a filter on the watched objects and counts matching events, returning false
 * so they still arrive.
 */
#include "event_counter.h"

namespace tilpaxo::testing {

EventCounter::EventCounter(QEvent::Type type, const std::vector<QObject*>& watched) : type_(type) {
  for (QObject* object : watched) object->installEventFilter(this);
}

bool EventCounter::eventFilter(QObject* /*watched*/, QEvent* event) {
  if (event->type() == type_) ++count_;
  return false;
}

}  // namespace tilpaxo::testing
