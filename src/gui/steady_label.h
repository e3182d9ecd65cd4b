#pragma once

#include <QLabel>

namespace tilpaxo {

// A label whose text changes often, as a counter's does: it keeps a fixed size that only ever
// grows to fit, so that a new text is drawn without laying its neighbours out again, and they stay
// where they are instead of shifting as the numbers change. A new font or style fits it afresh.
class SteadyLabel : public QLabel {
  Q_OBJECT

 public:
  using QLabel::QLabel;

  void ShowText(const QString& text);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  // Fixes the size to the text's: never narrower than before, unless `afresh`.
  void Fit(bool afresh);
  // Whether `text` takes the room of the current text: only digits differ, and the font gives
  // every digit the same width. Saves measuring a counter at each step.
  bool SameWidthAsShown(const QString& text);

  int evenDigits_ = -1;  // whether the font's digits are of one width; -1: not yet known
};

}  // namespace tilpaxo
