#pragma once

#include <QListWidget>
#include <QString>
#include <string>

#include "queue/file_picker.h"

namespace tilpaxo {

// FileListBox1: the "*.nsv" files of the directory that the picker shows, one selection at most.
// The names and the picked path come from the core's picker, which also makes every directory it
// shows the process's current directory.
class FileListBox : public QListWidget {
  Q_OBJECT

 public:
  explicit FileListBox(QWidget* parent);

  // Returns false when the directory cannot be entered (the list is then empty).
  bool ShowDirectory(const std::string& directory);
  // Reads the directory again; the selection stays on its name while that is still listed.
  void Refresh();

  const std::string& Directory() const { return picker_.Directory(); }
  void Select(int index);  // an index outside the list clears the selection
  std::string PickedPath() const { return picker_.PickedPath(); }

 private:
  void Fill();

  FilePicker picker_;
  bool filling_ = false;
};

}  // namespace tilpaxo
