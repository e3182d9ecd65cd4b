/*
 * Shows one directory as an indented list: a line for each level of its path, then its
 * subdirectories. A line keeps its full path in the item's data, so opening it never has to work
 * the path out from the indented text. Opening only emits directoryOpened; the list itself changes
 * when ShowDirectory is called, which rebuilds it from nothing.
 */
#include "gui/directory_list_box.h"

#include <QDir>
#include <QKeyEvent>
#include <algorithm>
#include <filesystem>

#include "gui/local_text.h"

namespace tilpaxo {

namespace {

constexpr int kPathRole = Qt::UserRole;
const QString kIndent = QStringLiteral("  ");

QListWidgetItem* AddLine(QListWidget* list, const QString& text, int level, const QString& path) {
  auto* item = new QListWidgetItem(kIndent.repeated(level) + text, list);
  item->setData(kPathRole, path);
  return item;
}

// The directory's subdirectories in name order, any letter case, their names read as the bytes they
// are: a name in another encoding still opens.
QStringList Subdirectories(const QString& directory) {
  QStringList names;
  std::error_code error;
  std::filesystem::directory_iterator it(BytesFromText(directory), error);
  // The error_code forms report a failed read here instead of throwing: the loop ends and the
  // names found so far are kept.
  for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    // Kept apart from the loop's error, so an entry whose type cannot be read is skipped without
    // ending the listing.
    std::error_code typeError;
    const std::string name = it->path().filename().native();
    // Hidden ones stay hidden, as in the file list.
    if (!name.starts_with('.') && it->is_directory(typeError)) names.append(TextFromBytes(name));
  }
  std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) < 0;
  });
  return names;
}

}  // namespace

DirectoryListBox::DirectoryListBox(QWidget* parent) : QListWidget(parent) {
  setObjectName("DirectoryListBox1");
  setSelectionMode(QAbstractItemView::SingleSelection);
  connect(this, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* item) { OpenItem(item); });
}

void DirectoryListBox::ShowDirectory(const QString& directory) {
  directory_ = QDir::cleanPath(directory);
  clear();
  // The levels of the path: "/", then each name below it.
  const QStringList names = directory_.split('/', Qt::SkipEmptyParts);
  QString path = QStringLiteral("/");
  QListWidgetItem* current = AddLine(this, path, 0, path);
  // For "/srv/video" this adds "srv" at level 1 and "video" at level 2, and the subdirectories
  // follow at level 3. cleanPath matters at the first step, where "/" + "/" + "srv" would
  // otherwise keep a double slash.
  for (int level = 0; level < names.size(); ++level) {
    path = QDir::cleanPath(path + '/' + names[level]);
    current = AddLine(this, names[level], level + 1, path);
  }
  const QStringList subdirectories = Subdirectories(directory_);
  for (const QString& name : subdirectories) {
    AddLine(this, name, static_cast<int>(names.size()) + 1, QDir::cleanPath(path + '/' + name));
  }
  setCurrentItem(current);
  scrollToItem(current);
}

void DirectoryListBox::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    OpenItem(currentItem());
    event->accept();
    return;
  }
  QListWidget::keyPressEvent(event);
}

void DirectoryListBox::OpenItem(QListWidgetItem* item) {
  // Enter in a list with no current line arrives here with null.
  if (item == nullptr) return;
  emit directoryOpened(item->data(kPathRole).toString());
}

}  // namespace tilpaxo
