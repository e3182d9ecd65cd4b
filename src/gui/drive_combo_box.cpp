/*
 * Lists the root paths of the mounted volumes and selects the one that holds a given directory.
 * Only a choice made by the user emits driveChosen: Qt does not emit activated for changes made by
 * code, so a handler of driveChosen can call ShowDriveOf without starting a loop.
 */
#include "gui/drive_combo_box.h"

#include <QStorageInfo>
#include <QStringList>
#include <algorithm>

namespace tilpaxo {

namespace {

QStringList VolumeRoots() {
  QStringList roots{"/"};
  for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
    if (!volume.isValid() || !volume.isReady()) continue;
    const QString root = volume.rootPath();
    if (!roots.contains(root)) roots.append(root);
  }
  // The root stays first; the others in name order.
  std::sort(roots.begin() + 1, roots.end());
  return roots;
}

}  // namespace

DriveComboBox::DriveComboBox(QWidget* parent) : QComboBox(parent) {
  setObjectName("DriveComboBox1");
  connect(this, &QComboBox::activated, this, [this](int index) {
    if (index >= 0) emit driveChosen(itemText(index));
  });
}

void DriveComboBox::ShowDriveOf(const QString& directory) {
  const QStringList roots = VolumeRoots();
  QStringList shown;
  for (int i = 0; i < count(); ++i) shown.append(itemText(i));
  if (shown != roots) {
    clear();
    addItems(roots);
  }
  const QString root = QStorageInfo(directory).rootPath();
  const int index = findText(root);
  // A volume whose root is not among the listed ones falls back to entry 0, which is "/".
  setCurrentIndex(index >= 0 ? index : 0);
}

}  // namespace tilpaxo
