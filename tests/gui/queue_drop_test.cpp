// Dropping onto the queue, as a file manager's drag ends over it, and moving an entry within it.
// The drag's end is sent to the list as the window system sends it: enter, move, drop.
#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <memory>

#include "gui/tform1.h"
#include "temp_dir.h"

namespace tilpaxo {

using testing::TempDir;

namespace {

QStringList Queue(const TForm1& form) {
  QStringList entries;
  for (int i = 0; i < form.QueueCount(); ++i) entries << QString::fromStdString(form.QueueItem(i));
  return entries;
}

void Drop(QueueListBox* list, const QMimeData& data, const QPoint& at) {
  QWidget* viewport = list->viewport();
  const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
  QDragEnterEvent enter(at, actions, &data, Qt::LeftButton, {});
  QApplication::sendEvent(viewport, &enter);
  QDragMoveEvent move(at, actions, &data, Qt::LeftButton, {});
  QApplication::sendEvent(viewport, &move);
  QDropEvent drop(QPointF(at), actions, &data, Qt::LeftButton, {});
  QApplication::sendEvent(viewport, &drop);
}

// A point in the upper or lower half of the entry at `row`.
QPoint Over(QueueListBox* list, int row, bool lowerHalf) {
  const QRect line = list->visualItemRect(list->item(row));
  return QPoint(line.center().x(), lowerHalf ? line.bottom() - 1 : line.top() + 1);
}

}  // namespace

class QueueDropTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    dir_ = std::make_unique<TempDir>();
    form_ = std::make_unique<TForm1>();
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  }
  void cleanup() {
    form_.reset();
    dir_.reset();
  }

  // Two files and a playlist in one drop are queued in the drop's order, the playlist's files
  // where it stood; a name in Latin-1 comes through as its own bytes.
  void filesAndAPlaylistAreQueuedInTheDropsOrder() {
    const std::string a = dir_->Write("a.nsv");
    const std::string latin = dir_->Write("caf\xe9.nsv");
    const std::string c = dir_->Write("c.nsv");
    const std::string d = dir_->Write("d.nsv");
    const std::string list = dir_->Write("list.M3U", c + "\n/no/such.nsv\n" + d + "\n");
    QMimeData data;
    data.setData("text/uri-list", QByteArray::fromStdString("file://" + a + "\r\nfile://" + list +
                                                            "\r\n# a comment\r\nfile://localhost" +
                                                            dir_->Path() + "/caf%E9.nsv\r\n"));
    Drop(form_->Controls().ListBox2, data, QPoint(10, 10));
    QTRY_COMPARE(form_->QueueCount(), 4);
    QCOMPARE(form_->QueueItem(0), a);
    QCOMPARE(form_->QueueItem(1), c);
    QCOMPARE(form_->QueueItem(2), d);
    QCOMPARE(form_->QueueItem(3), latin);
    QCOMPARE(form_->Status()->ReasonLabel()->text(), QString());
  }

  // What is not a file here is refused, each with its reason in the status bar; the queue stays.
  void anythingElseIsRefusedWithItsReason() {
    form_->QueueAppend("kept.nsv");
    const std::string folder = dir_->MakeDir("folder");
    QMimeData data;
    data.setData("text/uri-list",
                 QByteArray::fromStdString("file://" + folder + "\r\nhttp://example.org/x.nsv\r\n" +
                                           "file://" + dir_->Path() + "/gone.nsv\r\n" +
                                           "file://elsewhere/clips/y.nsv\r\n"));
    Drop(form_->Controls().ListBox2, data, QPoint(10, 10));
    QLabel* reason = form_->Status()->ReasonLabel();
    QTRY_VERIFY(!reason->text().isEmpty());
    QCOMPARE(reason->text(),
             QString::fromStdString("not queued: " + folder + " (a folder); " +
                                    "http://example.org/x.nsv (not a file on this computer); " +
                                    dir_->Path() + "/gone.nsv (No such file or directory); " +
                                    "file://elsewhere/clips/y.nsv (not a file on this computer)"));
    QCOMPARE(Queue(*form_), QStringList{"kept.nsv"});

    QMimeData text;
    text.setText("just words");
    Drop(form_->Controls().ListBox2, text, QPoint(10, 10));
    QTRY_COMPARE(reason->text(),
                 QString("not queued: only files and playlists can be dropped here"));
    QCOMPARE(Queue(*form_), QStringList{"kept.nsv"});
  }

  // An entry dragged within the queue goes where it is dropped: before the entry under the upper
  // half of it, after the one under its lower half, last below the entries.
  void anEntryMovesWhereItIsDropped() {
    for (const char* entry : {"a", "b", "c", "d"}) form_->QueueAppend(entry);
    QueueListBox* list = form_->Controls().ListBox2;
    std::unique_ptr<QMimeData> first(list->RowDragData(0));
    Drop(list, *first, Over(list, 2, true));
    QCOMPARE(Queue(*form_), (QStringList{"b", "c", "a", "d"}));
    QCOMPARE(form_->QueueSelectedIndex(), 2);

    std::unique_ptr<QMimeData> last(list->RowDragData(3));
    Drop(list, *last, Over(list, 0, true));
    QCOMPARE(Queue(*form_), (QStringList{"b", "d", "c", "a"}));

    std::unique_ptr<QMimeData> second(list->RowDragData(1));
    Drop(list, *second, QPoint(10, list->viewport()->height() - 2));
    QCOMPARE(Queue(*form_), (QStringList{"b", "c", "a", "d"}));

    // Dropped on its own place, it stays; Delete still takes the selected entry, the one moved
    // last.
    std::unique_ptr<QMimeData> same(list->RowDragData(2));
    Drop(list, *same, Over(list, 2, false));
    QCOMPARE(Queue(*form_), (QStringList{"b", "c", "a", "d"}));
    QCOMPARE(form_->QueueSelectedIndex(), 3);
    QTest::keyClick(list, Qt::Key_Delete);
    QCOMPARE(Queue(*form_), (QStringList{"b", "c", "a"}));
  }

  // Another list's row is no row of this queue: it is refused, nothing moves.
  void anotherListsRowIsNotTakenForOne() {
    for (const char* entry : {"a", "b"}) form_->QueueAppend(entry);
    QueueListBox other(nullptr);
    other.addItem("x");
    std::unique_ptr<QMimeData> foreign(other.RowDragData(0));
    QueueListBox* list = form_->Controls().ListBox2;
    Drop(list, *foreign, Over(list, 1, true));
    QTRY_VERIFY(!form_->Status()->ReasonLabel()->text().isEmpty());
    QCOMPARE(Queue(*form_), (QStringList{"a", "b"}));
  }

 private:
  std::unique_ptr<TempDir> dir_;
  std::unique_ptr<TForm1> form_;
};

}  // namespace tilpaxo

QTEST_MAIN(tilpaxo::QueueDropTest)
#include "queue_drop_test.moc"
