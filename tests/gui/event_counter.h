#pragma once

#include <QEvent>
#include <QObject>
#include <vector>

namespace tilpaxo::testing {

// Counts the events of one type that reach the objects it watches.
class EventCounter : public QObject {
 public:
  EventCounter(QEvent::Type type, const std::vector<QObject*>& watched);

  int Count() const { return count_; }
  void Reset() { count_ = 0; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QEvent::Type type_;
  int count_ = 0;
};

}  // namespace tilpaxo::testing
