#pragma once

#include <string>
#include <vector>

namespace tilpaxo {

// The picker's file list (FileListBox1): the "*.nsv" files of one directory (letter case ignored
// in the mask), sorted by name ignoring case, without directories, hidden files or anything but
// regular files. Every change of directory, and every refresh, makes the directory the process's
// current directory, so relative paths resolve against what the picker shows.
class FilePicker {
 public:
  // Starts at the process's current directory.
  FilePicker();

  // Moves to `directory` (relative names against the current directory). Returns false when the
  // directory cannot be entered; the list is then empty.
  bool SetDirectory(const std::string& directory);
  // Reads the directory again. A directory that cannot be read, or has gone, gives an empty list.
  // The selection stays on the same name when it is still listed, else nothing is selected.
  void Refresh();

  const std::string& Directory() const { return directory_; }
  const std::vector<std::string>& Names() const { return names_; }
  int Count() const { return static_cast<int>(names_.size()); }

  // An index outside the list clears the selection.
  void Select(int index);
  int SelectedIndex() const { return selected_; }
  // Directory + "/" (unless it already ends with one) + the selected name; empty text when
  // nothing is selected.
  std::string PickedPath() const;

 private:
  std::string directory_;
  std::vector<std::string> names_;
  int selected_ = -1;
};

// `directory`, "/" unless it already ends with one, then `name`.
std::string JoinPickedPath(const std::string& directory, const std::string& name);

// Whether `name` matches "*.nsv" with letter case ignored.
bool MatchesNsvMask(const std::string& name);

}  // namespace tilpaxo
