#pragma once

#include <QObject>
#include <QTimer>

namespace tilpaxo {

// The text caret blinks while the operator works in the program and stands still, shown, once
// nobody has pressed a key or a mouse button for a while, as GNOME's own programs do. A station's
// window stays open for hours with the caret in the header lines; blinking all that time would
// repaint it twice a second for nobody. A key, a click, a focus change or the window coming to the
// front makes it blink again. While no window of the program has the focus it watches nothing.
// Where the desktop has blinking off, nothing changes.
class CaretBlinkLimit : public QObject {
  Q_OBJECT

 public:
  static constexpr int kBlinkForMs = 10000;

  // Watches the whole application while one of its windows has the focus; needs a QApplication.
  explicit CaretBlinkLimit(int blinkForMs = kBlinkForMs);
  // Leaves the desktop's blinking as it found it.
  ~CaretBlinkLimit() override;

  bool Blinking() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Watch(bool on);
  void Wake();
  void Still();

  int flashTimeMs_;  // the desktop's, 0 where it has blinking off
  QTimer still_;
  bool watching_ = false;
};

}  // namespace tilpaxo
