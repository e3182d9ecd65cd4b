/*
 * Turns list and menu events into calls on the shared WindowOps, whose queue ImportPlaylist also
 * appends to.
 */
#include "queue/play_queue.h"

#include "queue/playlist_import.h"

namespace tilpaxo {

void PlayQueue::FileListBox1DblClick() {
  ui_.QueueAppend(ui_.FileListPickedPath());
}

void PlayQueue::FileListBox1KeyUp(int key) {
  if (key == kEnterKey) FileListBox1DblClick();
}

void PlayQueue::ListBox2KeyUp(int key) {
  if (key != kDeleteKey) return;
  const int selected = ui_.QueueSelectedIndex();
  // The -1 set after a deletion stops here, so another Delete removes nothing until an entry is
  // selected.
  if (selected < 0 || selected >= ui_.QueueCount()) return;
  ui_.QueueDelete(selected);
  ui_.SetQueueSelectedIndex(-1);
}

void PlayQueue::N1Click() {
  ui_.QueueClear();
}

void PlayQueue::Addplaylist1Click() {
  const auto chosen = ui_.ChooseFileToOpen();
  if (!chosen) return;
  ImportPlaylist(*chosen, ui_);
}

}  // namespace tilpaxo
