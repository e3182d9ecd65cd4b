#pragma once

#include <QEvent>
#include <QObject>
#include <functional>

namespace tilpaxo {

// The key codes that the handlers know (toolkit/key_codes.h). Every other key is 0, so that no key
// is taken for one of these (Qt's code for "." is 46 too).
int HandlerKeyCode(int qtKey);

// Calls `onKey` with the handler's key code when a key is released over the watched widget (or
// pressed, for key-down handlers). Auto-repeat releases are skipped: a held key acts once.
class KeyEventFilter : public QObject {
 public:
  enum class When { Pressed, Released };

  KeyEventFilter(QObject* watched, When when, std::function<void(int)> onKey);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  When when_;
  std::function<void(int)> onKey_;
};

// Calls `onDoubleClick` for every double-click on the watched widget, also on its empty part (for a
// list, watch its viewport).
class DoubleClickFilter : public QObject {
 public:
  DoubleClickFilter(QObject* watched, std::function<void()> onDoubleClick);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::function<void()> onDoubleClick_;
};

}  // namespace tilpaxo
