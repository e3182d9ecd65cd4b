/*
 * Makes the open and save dialogs from one set of options and runs them modally. The parent owns
 * each dialog, and passing the same one to ChooseFile again is what carries its folder and filter
 * over to the next use.
 */
#include "gui/file_dialogs.h"

#include "gui/local_text.h"

namespace tilpaxo {

namespace {

QFileDialog* MakeFileDialog(QWidget* parent, const QString& directory, const char* name,
                            QFileDialog::AcceptMode mode, const QStringList& filters) {
  auto* dialog = new QFileDialog(parent);
  dialog->setObjectName(name);
  dialog->setAcceptMode(mode);
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setOption(QFileDialog::DontConfirmOverwrite, true);
  // The same dialog everywhere, whatever desktop the program runs on.
  dialog->setOption(QFileDialog::DontUseNativeDialog, true);
  dialog->setNameFilters(filters);
  dialog->setDirectory(directory);
  return dialog;
}

}  // namespace

QFileDialog* MakeOpenDialog1(QWidget* parent, const QString& directory) {
  // "all" lists every file, also those without a dot in their name.
  return MakeFileDialog(parent, directory, "OpenDialog1", QFileDialog::AcceptOpen,
                        {"m3u (*.m3u)", "txt (*.txt)", "all (*)"});
}

QFileDialog* MakeSaveDialog1(QWidget* parent, const QString& directory) {
  // No default suffix is set, so a name typed without an extension stays without one.
  return MakeFileDialog(parent, directory, "SaveDialog1", QFileDialog::AcceptSave, {"belekas (*)"});
}

std::optional<std::string> ChooseFile(QFileDialog* dialog) {
  // exec() runs its own event loop, so timers and posted handlers still run while the dialog is
  // open. The selection is read only after it returns.
  if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return std::nullopt;
  return BytesFromText(dialog->selectedFiles().front());
}

}  // namespace tilpaxo
