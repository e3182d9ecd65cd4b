#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QRect>
#include <QString>

namespace tilpaxo {

// An edit with its caption in a label just above it. The edit carries the control's name; the
// label is named after it with "Caption" added and moves the focus to the edit on its access key.
class LabelledEdit : public QLineEdit {
  Q_OBJECT

 public:
  LabelledEdit(const QString& name, const QString& caption, const QRect& place, QWidget* parent);

  QLabel* Caption() const { return caption_; }

 private:
  QLabel* caption_;
};

}  // namespace tilpaxo
