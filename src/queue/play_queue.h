#pragma once

#include "toolkit/key_codes.h"
#include "toolkit/window_ops.h"

namespace tilpaxo {

// The operator's handlers for the play queue (ListBox2) and the picker's file list
// (FileListBox1). The queue is the list itself; this class keeps no copy.
class PlayQueue {
 public:
  explicit PlayQueue(WindowOps& ui) : ui_(ui) {}

  // Appends the picked path, empty text when nothing is picked.
  void FileListBox1DblClick();
  // Enter, on release, does the same; modifiers are not looked at, other keys do nothing.
  void FileListBox1KeyUp(int key);
  // Delete, on release, removes the selected entry and leaves nothing selected.
  void ListBox2KeyUp(int key);
  // "Clea&r playlist".
  void N1Click();
  // "&Add playlist": asks for a file, then imports it.
  void Addplaylist1Click();

 private:
  WindowOps& ui_;
};

}  // namespace tilpaxo
