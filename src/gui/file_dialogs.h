#pragma once

#include <QFileDialog>
#include <optional>
#include <string>

namespace tilpaxo {

// The window's two file dialogs keep their folder, name and filter from one use to the next. A
// typed name need not exist, and saving replaces a file without asking. They open first in
// `directory`.
QFileDialog* MakeOpenDialog1(QWidget* parent, const QString& directory);  // "m3u", "txt", "all"
QFileDialog* MakeSaveDialog1(QWidget* parent, const QString& directory);  // "belekas": all files

// Shows the dialog modally: the chosen file as the locale's bytes, or nullopt when cancelled.
std::optional<std::string> ChooseFile(QFileDialog* dialog);

}  // namespace tilpaxo
