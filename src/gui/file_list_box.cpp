/*
 * Keeps a list widget and its FilePicker in step. Fill copies the picker's names and selected
 * index into the widget, and a selection change in the widget goes back to the picker. Rows and
 * picker indexes match because Fill adds the names in the picker's order.
 */
#include "gui/file_list_box.h"

#include "gui/local_text.h"

namespace tilpaxo {

FileListBox::FileListBox(QWidget* parent) : QListWidget(parent) {
  setObjectName("FileListBox1");
  setSelectionMode(QAbstractItemView::SingleSelection);
  // The picked path follows the visible selection, not the keyboard's current line: focus
  // entering the list without a click selects nothing.
  connect(this, &QListWidget::itemSelectionChanged, this, [this] {
    if (filling_) return;
    const QList<QListWidgetItem*> selected = selectedItems();
    picker_.Select(selected.isEmpty() ? -1 : row(selected.front()));
  });
  Fill();
}

bool FileListBox::ShowDirectory(const std::string& directory) {
  const bool entered = picker_.SetDirectory(directory);
  Fill();
  return entered;
}

void FileListBox::Refresh() {
  picker_.Refresh();
  Fill();
}

void FileListBox::Select(int index) {
  if (index < 0 || index >= count()) {
    clearSelection();
    picker_.Select(-1);
    return;
  }
  setCurrentRow(index);
  item(index)->setSelected(true);
  scrollToItem(item(index));
}

void FileListBox::Fill() {
  // clear() can emit itemSelectionChanged; without this flag that would set the picker's index to
  // -1 before it is read below.
  filling_ = true;
  clear();
  for (const std::string& name : picker_.Names()) addItem(TextFromBytes(name));
  const int selected = picker_.SelectedIndex();
  if (selected >= 0 && selected < count()) {
    setCurrentRow(selected);
    item(selected)->setSelected(true);
  }
  filling_ = false;
}

}  // namespace tilpaxo
