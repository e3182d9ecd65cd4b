#pragma once

#include <QListWidget>
#include <QString>

namespace tilpaxo {

// DirectoryListBox1: the current directory as its path, one level per line from "/" down, then
// its subdirectories in name order, indented one level further. Double-click or Enter on a line
// opens that directory (directoryOpened).
class DirectoryListBox : public QListWidget {
  Q_OBJECT

 public:
  explicit DirectoryListBox(QWidget* parent);

  // Shows `directory` (absolute); the line of the directory itself is the selected one.
  void ShowDirectory(const QString& directory);
  const QString& Directory() const { return directory_; }

 signals:
  void directoryOpened(const QString& directory);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void OpenItem(QListWidgetItem* item);

  QString directory_;
};

}  // namespace tilpaxo
