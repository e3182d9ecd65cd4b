#pragma once

#include <QListWidget>
#include <string>
#include <vector>

class QMimeData;

namespace tilpaxo {

// One thing dropped on the queue: a local file's path as its bytes, or what it was when it is
// none (a web address, say), with `local` false.
struct DroppedItem {
  bool local = false;
  std::string path;  // local: the path; else the item as it came
};

// The local files and other items of a "text/uri-list", in their order. The paths are the bytes
// that the addresses spell, percent escapes decoded: a name in another encoding stays as it is.
std::vector<DroppedItem> ParseUriList(const std::string& uriList);

// ListBox2, the play queue: one selection at most. Files dropped on it from a file manager are
// handed on in their order (itemsDropped); anything else dropped is handed on as refused
// (somethingElseDropped). An entry dragged within the list moves to where it is dropped.
class QueueListBox : public QListWidget {
  Q_OBJECT

 public:
  explicit QueueListBox(QWidget* parent);

  // What a drag of the entry at `row` carries; the caller owns it.
  QMimeData* RowDragData(int row) const;

 signals:
  void itemsDropped(const std::vector<DroppedItem>& items);
  void somethingElseDropped();

 protected:
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QList<QListWidgetItem*>& items) const override;
  void startDrag(Qt::DropActions supportedActions) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  // The row a drag of this list's own carries, or -1 when it is no such drag.
  int OwnRow(const QMimeData* carried) const;
  // Where an entry dropped at `point` goes: before the entry under it, or after the last.
  int DropRow(const QPoint& point) const;
};

}  // namespace tilpaxo
