#include "gui/labelled_edit.h"

namespace tilpaxo {

namespace {
// The caption sits this far above the edit's top, one line of the window's font high.
constexpr int kCaptionRise = 16;
constexpr int kCaptionHeight = 14;
}  // namespace

LabelledEdit::LabelledEdit(const QString& name, const QString& caption, const QRect& place,
                           QWidget* parent)
    : QLineEdit(parent), caption_(new QLabel(caption, parent)) {
  setObjectName(name);
  setGeometry(place);
  caption_->setObjectName(name + "Caption");
  caption_->setGeometry(place.left(), place.top() - kCaptionRise, place.width(), kCaptionHeight);
  caption_->setBuddy(this);
}

}  // namespace tilpaxo
