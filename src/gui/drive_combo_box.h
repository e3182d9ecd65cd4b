#pragma once

#include <QComboBox>
#include <QString>

namespace tilpaxo {

// DriveComboBox1: the mounted volumes by their root directory, "/" first. Choosing one emits
// driveChosen with that root, where the directory list then goes.
class DriveComboBox : public QComboBox {
  Q_OBJECT

 public:
  explicit DriveComboBox(QWidget* parent);

  // Lists the volumes again and shows the one that holds `directory`.
  void ShowDriveOf(const QString& directory);

 signals:
  void driveChosen(const QString& root);
};

}  // namespace tilpaxo
