// The window operations of TForm1: how the core reads and changes the controls. Texts cross into
// Qt and back byte for byte (local_text.h).
#include <QCoreApplication>

#include "gui/file_dialogs.h"
#include "gui/local_text.h"
#include "gui/message_boxes.h"
#include "gui/tform1.h"
#include "settings/header_file.h"

namespace tilpaxo {

namespace {

QString Text(const std::string& bytes) {
  return TextFromBytes(bytes);
}

std::string Bytes(const QString& text) {
  return BytesFromText(text);
}

}  // namespace

// A new EditField needs its case here: EditText and SetEditText use the returned pointer without
// testing it.
QLineEdit* TForm1::Edit(EditField field) const {
  switch (field) {
    case EditField::NowPlaying:
      return c_.NowPlaying;
    case EditField::URLLabel:
      return c_.URLLabel;
    case EditField::PortLabel:
      return c_.PortLabel;
    case EditField::PasswordLabel:
      return c_.PasswordLabel;
    case EditField::Kalba:
      return c_.Kalba;
    case EditField::Tekstas:
      return c_.Tekstas;
    case EditField::Trukme:
      return c_.Trukme;
  }
  return nullptr;
}

// As with Edit, a new CheckBox needs its case here, because IsChecked uses the pointer untested.
QCheckBox* TForm1::Check(CheckBox box) const {
  switch (box) {
    case CheckBox::Loop:
      return c_.Loop;
    case CheckBox::SendFileName:
      return c_.SendFileName;
    case CheckBox::AutoAdd:
      return c_.AutoAdd;
    case CheckBox::CantRepeat:
      return c_.CantRepeat;
    case CheckBox::WaitForLive:
      return c_.WaitForLive;
  }
  return nullptr;
}

std::string TForm1::EditText(EditField field) const {
  return Bytes(Edit(field)->text());
}

// Replaces the whole text; QLineEdit also drops its undo history and puts the cursor at the end.
void TForm1::SetEditText(EditField field, const std::string& text) {
  Edit(field)->setText(Text(text));
}

bool TForm1::IsChecked(CheckBox box) const {
  return Check(box)->isChecked();
}

int TForm1::QueueCount() const {
  return c_.ListBox2->count();
}

// An index outside the list gives an empty string, since item() returns null there; asking for
// entry 0 of an empty queue is therefore allowed.
std::string TForm1::QueueItem(int index) const {
  const QListWidgetItem* item = c_.ListBox2->item(index);
  return item == nullptr ? std::string() : Bytes(item->text());
}

// Adds the entry at the end without looking at it: ListBox2DragDrop has tested for a regular file
// beforehand, while RunWindow passes the command line's files as given.
void TForm1::QueueAppend(const std::string& entry) {
  c_.ListBox2->addItem(Text(entry));
}

void TForm1::QueueDelete(int index) {
  if (index < 0 || index >= c_.ListBox2->count()) return;
  // Read before the item is taken out, as it is gone afterwards.
  const bool wasSelected = c_.ListBox2->item(index)->isSelected();
  // takeItem hands the item over to the caller, so it must be deleted here.
  delete c_.ListBox2->takeItem(index);
  // The selection is not handed on to a neighbour.
  if (wasSelected) c_.ListBox2->clearSelection();
}

void TForm1::QueueClear() {
  c_.ListBox2->clear();
}

// Goes by the selection and not the current row, which can remain set with nothing selected; -1
// means no selection.
int TForm1::QueueSelectedIndex() const {
  const QList<QListWidgetItem*> selected = c_.ListBox2->selectedItems();
  return selected.isEmpty() ? -1 : c_.ListBox2->row(selected.front());
}

void TForm1::SetQueueSelectedIndex(int index) {
  // The -1 that QueueSelectedIndex gives for no selection can be passed back in and clears it; so
  // does 3 in a queue of three, whose last index is 2.
  if (index < 0 || index >= c_.ListBox2->count()) {
    c_.ListBox2->clearSelection();
    return;
  }
  c_.ListBox2->setCurrentRow(index);
}

int TForm1::FileListCount() const {
  return c_.FileListBox1->count();
}

void TForm1::FileListSelect(int index) {
  c_.FileListBox1->Select(index);
}

std::string TForm1::FileListPickedPath() const {
  return c_.FileListBox1->PickedPath();
}

std::vector<std::string> TForm1::HeaderLines() const {
  // A long line wrapped on screen stays one header line.
  return SplitMemoLines(Bytes(c_.Memo1->toPlainText()));
}

// Goes through the feed built around c_.Info instead of writing to the control; closeEvent calls
// StopWaiting on the same feed.
void TForm1::AppendLogLine(const std::string& line) {
  logFeed_->Append(Text(line));
}

void TForm1::ShowMessage(const std::string& text) {
  ShowMessageDialog(this, ApplicationTitle(), Text(text));
}

void TForm1::ShowError(const std::string& text) {
  ShowErrorBox(this, ApplicationTitle(), Text(text));
}

// Shares one dialog with N2Click, made by whichever asks first.
std::optional<std::string> TForm1::ChooseFileToOpen() {
  return ChooseFile(OpenDialog1());
}

}  // namespace tilpaxo
