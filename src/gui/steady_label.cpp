/*
 * Changes a label's text and leaves its fixed size alone when the new text must be as wide as the
 * old. ShowText compares with the text still on show, so it asks before calling setText. Other
 * texts go to Fit, which may widen the label but not narrow it; a font or style change forgets
 * what was learnt of the digits and fits from scratch.
 */
#include "gui/steady_label.h"

#include <QEvent>
#include <algorithm>

namespace tilpaxo {

namespace {

bool IsDigit(QChar c) {
  return c >= QChar('0') && c <= QChar('9');
}

}  // namespace

void SteadyLabel::ShowText(const QString& text) {
  if (this->text() == text) return;
  const bool sameWidth = SameWidthAsShown(text);
  setText(text);
  if (!sameWidth) Fit(false);
}

void SteadyLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
    evenDigits_ = -1;
    Fit(true);
  }
}

bool SteadyLabel::SameWidthAsShown(const QString& text) {
  const QString& shown = this->text();
  if (shown.size() != text.size() || minimumSize() != maximumSize()) return false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    // "19:59" to "20:00" passes, as each differing pair is two digits; "9" to "10" has already
    // failed on length.
    if (shown[i] != text[i] && !(IsDigit(shown[i]) && IsDigit(text[i]))) return false;
  }
  if (evenDigits_ < 0) {
    const QFontMetrics metrics = fontMetrics();
    const int zero = metrics.horizontalAdvance(QChar('0'));
    evenDigits_ = 1;
    for (char digit = '1'; digit <= '9'; ++digit) {
      if (metrics.horizontalAdvance(QChar(digit)) != zero) evenDigits_ = 0;
    }
  }
  return evenDigits_ == 1;
}

void SteadyLabel::Fit(bool afresh) {
  // Only a widget whose least and greatest sizes are equal changes its text without asking its
  // parent's layout for a new pass.
  const QSize fits = sizeHint();
  const bool fixed = minimumSize() == maximumSize();
  // With 40 set and a hint of 35, 40 stays; afresh, it becomes 35.
  const int width = afresh ? fits.width() : std::max(fits.width(), minimumWidth());
  if (!fixed || width != minimumWidth() || fits.height() != minimumHeight()) {
    setFixedSize(width, fits.height());
  }
}

}  // namespace tilpaxo
