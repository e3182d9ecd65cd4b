#include "gui/labelled_edit.h"

#include "settings/settings_file.h"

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
  // A line edit cuts its text at 32,767 characters unasked. Every text a settings file can give
  // fits whole here, so a long password comes back as it went.
  setMaxLength(static_cast<int>(kMaxSettingsFileBytes));
  caption_->setObjectName(name + "Caption");
  caption_->setGeometry(place.left(), place.top() - kCaptionRise, place.width(), kCaptionHeight);
  caption_->setBuddy(this);
}

}  // namespace tilpaxo
