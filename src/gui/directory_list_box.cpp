#include "gui/directory_list_box.h"

#include <QDir>
#include <QKeyEvent>

namespace tilpaxo {

namespace {

constexpr int kPathRole = Qt::UserRole;
const QString kIndent = QStringLiteral("  ");

QListWidgetItem* AddLine(QListWidget* list, const QString& text, int level, const QString& path) {
  auto* item = new QListWidgetItem(kIndent.repeated(level) + text, list);
  item->setData(kPathRole, path);
  return item;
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
  for (int level = 0; level < names.size(); ++level) {
    path = QDir::cleanPath(path + '/' + names[level]);
    current = AddLine(this, names[level], level + 1, path);
  }
  const QStringList subdirectories =
      QDir(directory_).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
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
  if (item == nullptr) return;
  emit directoryOpened(item->data(kPathRole).toString());
}

}  // namespace tilpaxo
