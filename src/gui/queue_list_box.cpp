/*
 * A list whose rows can be dragged to a new place and which takes drops from outside. A drag of
 * its own carries a private format naming this list and the row; dropEvent looks for that first
 * and moves the entry itself. Any other drop is either parsed as a URI list and sent on by signal,
 * or reported as something else. The list adds no entry for an outside drop; that is left to
 * whoever receives the signal.
 */
#include "gui/queue_list_box.h"

#include <QDrag>
#include <QDropEvent>
#include <QMimeData>

namespace tilpaxo {

namespace {

const QString kUriListType = QStringLiteral("text/uri-list");
// A row of this list, with the list's own address, so another list's drag is not taken for one.
const QString kOwnRowType = QStringLiteral("application/x-tilpaxo-queue-row");

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An escape needs two hex digits after the "%": "%20" becomes a space, while "100%" or "%4" at the
// end stays as written.
std::string PercentDecoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
        HexDigit(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    // Folds ASCII letters only, so the result does not depend on the locale.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(text[i]) != lower(prefix[i])) return false;
  }
  return true;
}

}  // namespace

std::vector<DroppedItem> ParseUriList(const std::string& uriList) {
  std::vector<DroppedItem> items;
  size_t start = 0;
  while (start < uriList.size()) {
    size_t end = uriList.find('\n', start);
    if (end == std::string::npos) end = uriList.size();
    std::string_view line(uriList.data() + start, end - start);
    // Steps past the line break before any `continue` below; after a last line without one,
    // `start` lies beyond the size and the loop ends.
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    DroppedItem item;
    if (StartsWithIgnoringCase(line, "file:")) {
      std::string_view rest = line.substr(5);
      if (rest.starts_with("//")) {
        // file://host/path: only this machine's own files are files here.
        rest.remove_prefix(2);
        const size_t slash = rest.find('/');
        const std::string_view host = rest.substr(0, slash);
        if (slash != std::string_view::npos && (host.empty() || host == "localhost")) {
          item.local = true;
          rest.remove_prefix(slash);
        }
      } else if (rest.starts_with('/')) {
        item.local = true;
      }
      if (item.local) {
        // The query or fragment is cut before decoding, so a "%23" in a file name becomes "#" and
        // stays part of it: "/a%23b.mp3#x" gives "/a#b.mp3".
        item.path = PercentDecoded(rest.substr(0, rest.find_first_of("?#")));
        items.push_back(std::move(item));
        continue;
      }
    }
    item.path = std::string(line);
    items.push_back(std::move(item));
  }
  return items;
}

QueueListBox::QueueListBox(QWidget* parent) : QListWidget(parent) {
  setObjectName("ListBox2");
  setSelectionMode(QAbstractItemView::SingleSelection);
  setDragEnabled(true);
  setAcceptDrops(true);
  viewport()->setAcceptDrops(true);
  setDragDropMode(QAbstractItemView::DragDrop);
  setDropIndicatorShown(false);
}

QStringList QueueListBox::mimeTypes() const {
  return {kOwnRowType, kUriListType};
}

QMimeData* QueueListBox::RowDragData(int row) const {
  auto* carried = new QMimeData;
  // The data is two decimal numbers with a space between them, this list's address and the row,
  // which is the form OwnRow takes apart.
  carried->setData(kOwnRowType, QByteArray::number(reinterpret_cast<quintptr>(this)) + ' ' +
                                    QByteArray::number(row));
  return carried;
}

QMimeData* QueueListBox::mimeData(const QList<QListWidgetItem*>& items) const {
  return items.isEmpty() ? nullptr : RowDragData(row(items.front()));
}

// The base class would remove the selected rows after a move, though dropEvent has already put the
// entry in its new place.
void QueueListBox::startDrag(Qt::DropActions /*supportedActions*/) {
  const QList<QListWidgetItem*> selected = selectedItems();
  if (selected.isEmpty()) return;
  // The drop moves the entry itself; whatever the drag reports afterwards removes nothing more.
  auto* drag = new QDrag(this);
  drag->setMimeData(mimeData(selected));
  drag->exec(Qt::MoveAction);
}

int QueueListBox::OwnRow(const QMimeData* carried) const {
  if (carried == nullptr || !carried->hasFormat(kOwnRowType)) return -1;
  const QList<QByteArray> words = carried->data(kOwnRowType).split(' ');
  // The address is only compared as text and never turned back into a pointer. A row from another
  // list therefore gives -1 and is handled as an outside drop.
  if (words.size() != 2 || words[0] != QByteArray::number(reinterpret_cast<quintptr>(this))) {
    return -1;
  }
  bool ok = false;
  const int row = words[1].toInt(&ok);
  // The row is checked against the present count, since takeItem needs a row that exists.
  return ok && row >= 0 && row < count() ? row : -1;
}

int QueueListBox::DropRow(const QPoint& point) const {
  const QModelIndex under = indexAt(point);
  if (!under.isValid()) return count();
  const QRect line = visualRect(under);
  // The upper half of a row means before it, the lower half after it, so the result runs from 0 to
  // count().
  return point.y() < line.center().y() ? under.row() : under.row() + 1;
}

void QueueListBox::dragEnterEvent(QDragEnterEvent* event) {
  // Everything is taken, so that what cannot be queued is refused with a reason, not a shrug.
  event->setDropAction(OwnRow(event->mimeData()) >= 0 ? Qt::MoveAction : Qt::CopyAction);
  event->accept();
}

void QueueListBox::dragMoveEvent(QDragMoveEvent* event) {
  event->setDropAction(OwnRow(event->mimeData()) >= 0 ? Qt::MoveAction : Qt::CopyAction);
  event->accept();
}

void QueueListBox::dropEvent(QDropEvent* event) {
  const QMimeData* carried = event->mimeData();
  if (const int from = OwnRow(carried); from >= 0) {
    // With four entries, row 1 dropped on the lower half of row 3 gives 4, then 3 once its own
    // place is gone, which is the end of the remaining three. Dropped on itself it gives 1 or 2,
    // both ending as 1, and nothing moves.
    int to = DropRow(event->position().toPoint());
    if (to > from) --to;  // the entry leaves its own place first
    if (to != from) {
      // takeItem hands the item over without deleting it, and insertItem gives it back to the
      // list, so pointers to the item stay good through the move.
      QListWidgetItem* item = takeItem(from);
      insertItem(to, item);
      setCurrentItem(item);
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    return;
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
  // A list with nothing but blank or "#" lines still goes out through itemsDropped, with no items.
  if (carried != nullptr && carried->hasFormat(kUriListType)) {
    emit itemsDropped(ParseUriList(carried->data(kUriListType).toStdString()));
  } else {
    emit somethingElseDropped();
  }
}

}  // namespace tilpaxo
