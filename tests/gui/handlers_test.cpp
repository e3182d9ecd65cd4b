// The window's handlers through its real widgets: key and mouse events, menu items, and the modal
// dialogs and boxes answered as an operator would.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMenuBar>
#include <QTest>
#include <QTextBlock>
#include <filesystem>

#include "child_process.h"
#include "common/defaults.h"
#include "gui/message_boxes.h"
#include "gui/tform1.h"
#include "loopback_ports.h"
#include "modal_answerer.h"
#include "temp_dir.h"

namespace tilpaxo {

using testing::ChooseInFileDialog;
using testing::HoldPort;
using testing::ModalAnswerer;
using testing::PressOk;
using testing::ReadFile;
using testing::SeenBox;
using testing::TempDir;

namespace {

// The live ports open only with a password of the operator's own.
constexpr const char* kOwnPassword = "guiS3cretPw";

// Reads the text as UTF-8, so paths and queue entries can be compared with what the widgets show.
QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

// The inotify descriptors this process holds: one for each folder watcher.
int WatcherDescriptors() {
  // With an error code the iterator does not throw: a folder that cannot be opened gives a count
  // of 0.
  int count = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    // A descriptor may be gone by the time its link is read; that entry is then skipped and the
    // count goes on.
    std::error_code unreadable;
    const auto target = std::filesystem::read_symlink(entry.path(), unreadable);
    if (!unreadable && target.string() == "anon_inode:inotify") ++count;
  }
  return count;
}

// Copies the queue in its order, so a test can compare all entries at once and a failure shows
// what differs.
QStringList Queue(const TForm1& form) {
  QStringList entries;
  for (int i = 0; i < form.QueueCount(); ++i) entries << Q(form.QueueItem(i));
  return entries;
}

// Releases a key over a widget as a keyboard does (press, then release).
void Key(QWidget* widget, Qt::Key key) {
  QTest::keyClick(widget, key);
}

// Clicks a check box near its left edge, where its mark is.
void ClickCheckBox(QCheckBox* box) {
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
}

// Connects to the port, sends `bytes`, and gathers what comes back while the event loop runs,
// until the port closes the connection or `waitMs` have passed.
std::string LiveReply(int port, const std::string& bytes, int waitMs) {
  const int fd = testing::ConnectLoopback(port);
  if (fd < 0 || !testing::SendAll(fd, bytes)) {
    if (fd >= 0) ::close(fd);
    // Not an empty string, so a test that expects silence fails when there was no connection at
    // all.
    return "(no connection)";
  }
  std::string reply;
  QElapsedTimer timer;
  timer.start();
  // The login reply that the tests expect has 20 bytes. Stopping at 21 means the loop waits on
  // after it, so an extra byte would be noticed.
  while (timer.elapsed() < waitMs && reply.size() < 21) {
    // The window's ports are served by this same process, so the event loop has to run between
    // reads; a blocking recv would keep them from answering.
    QTest::qWait(10);
    char buffer[256];
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    // 0 means that the port closed the connection; -1 mostly means that nothing has come yet, and
    // the loop tries again.
    if (got == 0) break;
    if (got > 0) reply.append(buffer, static_cast<size_t>(got));
  }
  ::close(fd);
  return reply;
}

// Mouse events go to the viewport, because visualItemRect gives positions inside it. The row must
// exist. The click first makes it the current one, then the double click acts on it.
void DoubleClickRow(QListWidget* list, int row) {
  const QRect place = list->visualItemRect(list->item(row));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, place.center());
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, place.center());
}

}  // namespace

// Qt Test runs init before and cleanup after each test function, and again for each row of a _data
// function, so no test sees another's window, queue or files.
class HandlersTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    dir_ = std::make_unique<TempDir>();
    // Done before the window is made, because its folder lists and file dialogs start from the
    // current folder.
    std::filesystem::current_path(dir_->Path());
    form_ = std::make_unique<TForm1>();
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    boxes_.clear();
  }
  void cleanup() {
    // The window goes first, while the folder it works in still exists.
    form_.reset();
    dir_.reset();
  }

  // Opens the headers file `path` through the menu, answering the dialog and any box.
  void OpenHeaders(const QString& path) {
    // Has to exist before the menu item is triggered, since trigger does not return until the
    // dialog is answered. The same function then presses OK in an error box that may follow.
    ModalAnswerer answer(
        [&](QWidget* modal) { return ChooseInFileDialog(modal, path) || PressOk(modal, boxes_); });
    form_->Menu().N2->trigger();
  }

  // Has a parameter, so Qt Test does not run it as a test although it stands among the private
  // slots. An empty path cancels the dialog.
  void SaveHeaders(const QString& path) {
    ModalAnswerer answer(
        [&](QWidget* modal) { return ChooseInFileDialog(modal, path) || PressOk(modal, boxes_); });
    form_->Menu().Saveheaders1->trigger();
  }

  void openHeadersReadsEveryKindOfLineEnd_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("memo");
    QTest::newRow("LF") << QByteArray("icy-name:a\n\nicy-genre:b\n")
                        << "icy-name:a\n\nicy-genre:b\n";
    QTest::newRow("CR LF") << QByteArray("icy-name:a\r\n\r\nicy-genre:b\r\n")
                           << "icy-name:a\n\nicy-genre:b\n";
    QTest::newRow("CR") << QByteArray("icy-name:a\r\ricy-genre:b") << "icy-name:a\n\nicy-genre:b";
    // The length is given because a QByteArray made from the pointer alone would already end at
    // the NUL inside, and the reading would never meet it.
    QTest::newRow("NUL ends") << QByteArray("icy-name:a\r\nicy\0-genre:b\r\n", 27)
                              << "icy-name:a\nicy";
    QTest::newRow("empty") << QByteArray() << "";
  }

  void openHeadersReadsEveryKindOfLineEnd() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, memo);
    const std::string path = dir_->Write("headers", bytes.toStdString());
    OpenHeaders(Q(path));
    QCOMPARE(boxes_.size(), size_t{0});
    // The memo joins its lines with a plain LF, so the expected text has no CR whichever line ends
    // the file used.
    QCOMPARE(form_->Controls().Memo1->toPlainText(), memo);
  }

  void lfAndCrLfFilesGiveTheSameHeaderLines() {
    OpenHeaders(Q(dir_->Write("lf", "icy-name:a\nicy-genre:b\n")));
    const std::vector<std::string> fromLf = form_->HeaderLines();
    OpenHeaders(Q(dir_->Write("crlf", "icy-name:a\r\nicy-genre:b\r\n")));
    QVERIFY(form_->HeaderLines() == fromLf);
    // The line break at the end of the file gives no third, empty header line.
    QVERIFY((fromLf == std::vector<std::string>{"icy-name:a", "icy-genre:b"}));
  }

  void openHeadersFailureShowsTheErrorBoxAndKeepsTheMemo() {
    const QString before = form_->Controls().Memo1->toPlainText();
    const QString missing = Q(dir_->PathOf("no such headers"));
    OpenHeaders(missing);
    QCOMPARE(boxes_.size(), size_t{1});
    // The system's reason follows the file name, and the full stop is added once.
    QCOMPARE(boxes_[0].text, "Cannot open file \"" + missing + "\". No such file or directory.");
    QCOMPARE(boxes_[0].title, ApplicationTitle());
    QCOMPARE(boxes_[0].icon, QMessageBox::Critical);
    QCOMPARE(boxes_[0].buttons, 1);
    QCOMPARE(form_->Controls().Memo1->toPlainText(), before);

    OpenHeaders(QString());  // cancelled
    // boxes_ is cleared in init, not between steps, so a size that is still 1 means that
    // cancelling showed no further box.
    QCOMPARE(boxes_.size(), size_t{1});
    QCOMPARE(form_->Controls().Memo1->toPlainText(), before);
  }

  void saveHeadersWritesTheBuiltInLinesWithCrLf() {
    // The old content must be gone completely, which the comparison of the whole file below shows.
    const std::string path = dir_->Write("saved", "an older, longer file that is replaced\n");
    SaveHeaders(Q(path));
    QCOMPARE(boxes_.size(), size_t{0});  // replaced without a question
    std::string expected;
    // The built-in memo text ends with a line break, so the last line gets its CR LF as well.
    for (const std::string& line : defaults::HeaderLines()) expected += line + "\r\n";
    QCOMPARE(ReadFile(path), expected);

    // Loaded again it gives the same memo; without a final line break none is written.
    OpenHeaders(Q(path));
    QCOMPARE(form_->HeaderLines(), defaults::HeaderLines());
    // Two line breaks in the memo become two CR LF pairs, and nothing is added after the b.
    form_->Controls().Memo1->setPlainText("a\n\nb");
    SaveHeaders(Q(path));
    QCOMPARE(ReadFile(path), std::string("a\r\n\r\nb"));
  }

  void saveHeadersFailureShowsTheErrorBoxAndWritesNothing() {
    // The folder "missing" is never made, so creating a file in it has to fail.
    const QString path = Q(dir_->PathOf("missing/headers"));
    SaveHeaders(path);
    QCOMPARE(boxes_.size(), size_t{1});
    QCOMPARE(boxes_[0].text, "Cannot create file \"" + path + "\". No such file or directory.");
    QCOMPARE(boxes_[0].icon, QMessageBox::Critical);
    QVERIFY(!std::filesystem::exists(path.toStdString()));
    SaveHeaders(QString());  // cancelled: nothing written
    QCOMPARE(boxes_.size(), size_t{1});
  }

  void theFileDialogsKeepTheirFilters() {
    QCOMPARE(form_->OpenDialog1()->nameFilters(),
             (QStringList{"m3u (*.m3u)", "txt (*.txt)", "all (*)"}));
    QCOMPARE(form_->SaveDialog1()->nameFilters(), QStringList{"belekas (*)"});
    QCOMPARE(form_->SaveDialog1()->defaultSuffix(), QString());
    // One open dialog serves headers and playlists: the filter chosen last time stays.
    QString filterSeen;
    ModalAnswerer answer([&](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      // A modal that is no file dialog is a message box; it is answered so that the test cannot
      // hang in it.
      if (dialog == nullptr) return PressOk(modal, boxes_);
      filterSeen = dialog->selectedNameFilter();
      dialog->selectNameFilter("all (*)");
      // The dialog is cancelled, yet the filter chosen just before has to be there when the
      // playlist item opens it again.
      dialog->reject();
      return true;
    });
    form_->Menu().N2->trigger();
    QCOMPARE(filterSeen, QString("m3u (*.m3u)"));
    form_->Menu().Addplaylist1->trigger();
    QCOMPARE(filterSeen, QString("all (*)"));
  }

  // Each file dialog holds a folder model that watches its folder from a thread of its own: a
  // window that streams for days, also in the tray, should not poll two such watchers at every
  // frame for dialogs nobody opened. Made at first use, they still open where the program began,
  // even after the auto-add folder became the current one.
  void theFileDialogsComeAtTheirFirstUseInTheStartFolder() {
    QVERIFY(form_->findChildren<QFileDialog*>().isEmpty());
    // Taken while no dialog exists, as the number to compare with at the end.
    const int watchers = WatcherDescriptors();
    const QString start = QDir::currentPath();
    // A failing QCOMPARE returns from the function at once; the destructor restores the folder on
    // that way out too.
    struct BackToStart {
      QString path;
      ~BackToStart() { QDir::setCurrent(path); }
    } backToStart{start};
    QVERIFY(QDir::setCurrent(Q(dir_->Path())));
    QCOMPARE(form_->OpenDialog1()->directory().absolutePath(), start);
    QCOMPARE(form_->SaveDialog1()->directory().absolutePath(), start);
    QCOMPARE(form_->findChildren<QFileDialog*>().size(), 2);
    // Shows that the dialogs' watchers are seen by WatcherDescriptors at all: the count has to
    // rise once both are made.
    QVERIFY2(WatcherDescriptors() > watchers, "the dialogs' watchers are not what was counted");
  }

  void errorBoxesAddTheirFullStopOnce_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    // A text that ends in a letter gets a full stop; the other rows end in punctuation and stay as
    // they are.
    QTest::newRow("letter") << "Disk full"
                            << "Disk full.";
    QTest::newRow("stop") << "Disk full."
                          << "Disk full.";
    QTest::newRow("bang") << "I knew it!!!"
                          << "I knew it!!!";
    QTest::newRow("paren") << "(see log)"
                           << "(see log)";
  }

  void errorBoxesAddTheirFullStopOnce() {
    QFETCH(QString, text);
    QFETCH(QString, shown);
    ModalAnswerer answer([&](QWidget* modal) { return PressOk(modal, boxes_); });
    form_->ShowError(text.toStdString());
    QCOMPARE(boxes_.size(), size_t{1});
    QCOMPARE(boxes_[0].text, shown);
  }

  void hmmShowsItsPlainMessage() {
    ModalAnswerer answer([&](QWidget* modal) { return PressOk(modal, boxes_); });
    form_->Menu().hmm1->trigger();
    QCOMPARE(boxes_.size(), size_t{1});
    QCOMPARE(boxes_[0].text, QString("hmm............\nreally"));
    QCOMPARE(boxes_[0].icon, QMessageBox::NoIcon);
    QCOMPARE(boxes_[0].title, ApplicationTitle());
    QCOMPARE(boxes_[0].buttons, 1);
  }

  void startingWithAnEmptyQueueIsRefusedWithAMessage() {
    ModalAnswerer answer([&](QWidget* modal) { return PressOk(modal, boxes_); });
    // The message box holds trigger until the answerer above has pressed OK.
    form_->Menu().LetsStream1->trigger();
    QCOMPARE(boxes_.size(), size_t{1});
    QVERIFY(boxes_[0].text.startsWith("u need at least 1 file to be in listbox2"));
    QCOMPARE(boxes_[0].icon, QMessageBox::NoIcon);
    // The stream timer staying off shows that nothing was started behind the message.
    QVERIFY(!form_->IsTimerEnabled(WindowTimer::StreamTimer));
  }

  void button1ShowsMinus1001AfterEveryClick() {
    QPushButton* button = form_->Controls().Button1;
    // Three clicks, to show that the text neither counts on nor switches back.
    for (int click = 1; click <= 3; ++click) {
      QTest::mouseClick(button, Qt::LeftButton);
      QCOMPARE(button->text(), QString("-1001"));
    }
  }

  void aboutOpensModallyAndIsTheSameWindowEveryTime() {
    QList<QWidget*> shown;
    ModalAnswerer answer([&](QWidget* modal) {
      // Answers the about window alone; false leaves another modal unanswered.
      if (modal != form_->ApieForma()) return false;
      shown << modal;
      // This button closes the window. Without the click, trigger would not return.
      QTest::mouseClick(form_->ApieForma()->Button1(), Qt::LeftButton);
      return true;
    });
    const QString text = form_->ApieForma()->Memo1()->toPlainText();
    form_->Menu().About1->trigger();
    form_->Menu().About1->trigger();
    QCOMPARE(shown.size(), 2);
    // These are pointers, so equality means one window shown twice, not two that look alike.
    QCOMPARE(shown[0], shown[1]);
    QVERIFY(!form_->ApieForma()->isVisible());
    QCOMPARE(form_->ApieForma()->Memo1()->toPlainText(), text);
  }

  void pickerQueuesFilesByDoubleClickAndEnter() {
    dir_->Write("b.nsv");
    dir_->Write("a.nsv");
    FileListBox* files = form_->Controls().FileListBox1;
    // The list was filled when the window was made, before the two files were written.
    files->Refresh();
    QCOMPARE(files->count(), 2);
    const QString a = Q(dir_->PathOf("a.nsv"));
    const QString b = Q(dir_->PathOf("b.nsv"));

    // Row 1 is b.nsv, since the list sorts by name although b was written first.
    DoubleClickRow(files, 1);
    DoubleClickRow(files, 1);  // the same file twice is queued twice
    // A single click just selects a.nsv. Return and Enter then queue it once each, which gives b,
    // b, a, a.
    QTest::mouseClick(files->viewport(), Qt::LeftButton, {},
                      files->visualItemRect(files->item(0)).center());
    Key(files, Qt::Key_Return);
    Key(files, Qt::Key_Enter);  // the keypad's Enter too
    Key(files, Qt::Key_Space);  // other keys do nothing
    QCOMPARE(Queue(*form_), (QStringList{b, b, a, a}));
  }

  void pickerWithNothingSelectedQueuesAnEmptyEntry() {
    FileListBox* files = form_->Controls().FileListBox1;
    QCOMPARE(files->count(), 0);  // an empty directory
    files->setFocus();
    Key(files, Qt::Key_Return);
    // The list is empty, so there is no row under this point, and the double click adds an empty
    // entry just as Return does.
    QTest::mouseDClick(files->viewport(), Qt::LeftButton, {}, QPoint(20, 200));
    QCOMPARE(Queue(*form_), (QStringList{"", ""}));
  }

  void pickerOpensDirectoriesByDoubleClickAndEnter() {
    dir_->MakeDir("clips");
    dir_->Write("clips/x.nsv");
    dir_->MakeDir("clips/more");
    const Form1Controls& c = form_->Controls();
    // The folder list was read before "clips" was made, so it is filled again.
    c.DirectoryListBox1->ShowDirectory(Q(dir_->Path()));
    const auto rowOf = [&](const QString& name) {
      for (int i = 0; i < c.DirectoryListBox1->count(); ++i) {
        // Rows are indented by their depth, so the text is trimmed before it is compared.
        if (c.DirectoryListBox1->item(i)->text().trimmed() == name) return i;
      }
      return -1;
    };
    const int clips = rowOf("clips");
    QVERIFY(clips >= 0);
    DoubleClickRow(c.DirectoryListBox1, clips);
    // The current folder is reported with symbolic links resolved, and the temp folder may be
    // reached through one, so the expected path is resolved too.
    const std::string clipsPath = std::filesystem::canonical(dir_->PathOf("clips")).string();
    QCOMPARE(std::filesystem::current_path().string(), clipsPath);
    QCOMPARE(c.FileListBox1->count(), 1);
    QCOMPARE(c.FileListBox1->item(0)->text(), QString("x.nsv"));
    QCOMPARE(c.DirectoryListBox1->Directory(), Q(clipsPath));

    // Enter on the parent's line goes back up.
    c.DirectoryListBox1->setCurrentRow(rowOf("clips") - 1);
    Key(c.DirectoryListBox1, Qt::Key_Return);
    // Opening a folder in the list changes the current folder of the whole program, not just what
    // is shown.
    QCOMPARE(std::filesystem::current_path(), std::filesystem::canonical(dir_->Path()));
    QCOMPARE(c.FileListBox1->count(), 0);
  }

  void choosingADriveGoesToItsRoot() {
    const Form1Controls& c = form_->Controls();
    QCOMPARE(c.DriveComboBox1->itemText(0), QString("/"));
    // Chosen from the drop-down list, also when it is the drive shown already.
    c.DriveComboBox1->showPopup();
    QAbstractItemView* drives = c.DriveComboBox1->view();
    // The list may take a moment to appear, and a click before that would miss it.
    QTRY_VERIFY(drives->isVisible());
    QTest::mouseClick(drives->viewport(), Qt::LeftButton, {},
                      drives->visualRect(drives->model()->index(0, 0)).center());
    QCOMPARE(c.DirectoryListBox1->Directory(), QString("/"));
    QCOMPARE(std::filesystem::current_path().string(), std::string("/"));
    QCOMPARE(c.DirectoryListBox1->item(0)->text(), QString("/"));
  }

  void deleteRemovesOnlyTheSelectedEntryAndSelectsNothing() {
    for (const char* entry : {"a", "b", "c", "d"}) form_->QueueAppend(entry);
    QListWidget* queue = form_->Controls().ListBox2;
    QTest::mouseClick(queue->viewport(), Qt::LeftButton, {},
                      queue->visualItemRect(queue->item(1)).center());
    QCOMPARE(form_->QueueSelectedIndex(), 1);
    Key(queue, Qt::Key_Period);  // same code as Delete in Qt's numbering: must do nothing
    QCOMPARE(Queue(*form_), (QStringList{"a", "b", "c", "d"}));
    Key(queue, Qt::Key_Delete);
    QCOMPARE(Queue(*form_), (QStringList{"a", "c", "d"}));
    // With nothing selected afterwards, a second Delete cannot take the entry that moved up into
    // the gap.
    QCOMPARE(form_->QueueSelectedIndex(), -1);
    Key(queue, Qt::Key_Delete);  // nothing selected: nothing happens
    QCOMPARE(Queue(*form_), (QStringList{"a", "c", "d"}));
  }

  void aHeldDeleteKeyActsOnceOnRelease() {
    for (const char* entry : {"a", "b", "c"}) form_->QueueAppend(entry);
    QListWidget* queue = form_->Controls().ListBox2;
    form_->SetQueueSelectedIndex(0);
    // Auto-repeat sends press and release pairs while the key is held; only the last release
    // is real.
    for (int i = 0; i < 3; ++i) {
      // The last argument marks the event as auto-repeat, which is how the window can tell it from
      // a real press or release.
      QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier, QString(), true);
      QApplication::sendEvent(queue, &press);
      QKeyEvent release(QEvent::KeyRelease, Qt::Key_Delete, Qt::NoModifier, QString(), true);
      QApplication::sendEvent(queue, &release);
      // Selects an entry again in each round, so a repeat that was acted on would have something
      // to delete.
      form_->SetQueueSelectedIndex(0);
    }
    QCOMPARE(Queue(*form_), (QStringList{"a", "b", "c"}));
    // A release without a press of its own is enough, because the deletion hangs on the release.
    QTest::keyRelease(queue, Qt::Key_Delete);
    QCOMPARE(Queue(*form_), (QStringList{"b", "c"}));
  }

  void playlistImportAndClear() {
    const std::string clip = dir_->Write("clip.nsv");
    // The comment line and the path that does not exist are left out without a box, while the clip
    // listed twice is queued twice.
    const std::string list =
        dir_->Write("list.m3u", "#EXTM3U\r\n" + clip + "\r\n/no/such.nsv\r\n" + clip + "\r\n");
    ModalAnswerer answer([&](QWidget* modal) {
      return ChooseInFileDialog(modal, Q(list)) || PressOk(modal, boxes_);
    });
    form_->Menu().Addplaylist1->trigger();
    QCOMPARE(Queue(*form_), (QStringList{Q(clip), Q(clip)}));
    form_->Menu().N1->trigger();
    QCOMPARE(form_->QueueCount(), 0);
    form_->Menu().N1->trigger();  // on an empty queue: nothing
    QCOMPARE(boxes_.size(), size_t{0});
  }

  void playlistTypedNameThatDoesNotExistSaysFileNotFound() {
    ModalAnswerer answer([&](QWidget* modal) {
      return ChooseInFileDialog(modal, Q(dir_->PathOf("nope.m3u"))) || PressOk(modal, boxes_);
    });
    form_->Menu().Addplaylist1->trigger();
    QCOMPARE(boxes_.size(), size_t{1});
    QCOMPARE(boxes_[0].text, QString("File not found."));
    QCOMPARE(boxes_[0].icon, QMessageBox::Critical);
    QCOMPARE(form_->QueueCount(), 0);
  }

  void logPaneKeepsTheLatestLines() {
    for (int i = 0; i < kLogPaneLines + 50; ++i) form_->AppendLogLine("line " + std::to_string(i));
    QPlainTextEdit* info = form_->Controls().Info;
    QCOMPARE(info->blockCount(), kLogPaneLines);
    QCOMPARE(info->document()->firstBlock().text(), QString("line 50"));
    QCOMPARE(info->document()->lastBlock().text(), QString("line %1").arg(kLogPaneLines + 49));
  }

  void waitForLiveOpensAndClosesBothPortsAndTheyGoWithTheWindow() {
    // The live ports are a pair, this one and the next, so both have to be free.
    const int port = testing::FreePortPair();
    QVERIFY(port > 0);
    form_->SetLiveBasePort(port);
    // With the built-in password the ports would stay closed.
    form_->SetEditText(EditField::PasswordLabel, kOwnPassword);
    QCheckBox* box = form_->Controls().WaitForLive;
    for (const bool open : {true, false, true}) {  // set, cleared, set again: opened afresh
      ClickCheckBox(box);
      QCOMPARE(box->isChecked(), open);
      QCOMPARE(testing::PortAnswers(port), open);
      QCOMPARE(testing::PortAnswers(port + 1), open);
    }
    // The box was left checked by the last round, so destroying the window is what has to close
    // the ports.
    form_.reset();
    QVERIFY(!testing::PortAnswers(port));
    QVERIFY(!testing::PortAnswers(port + 1));
  }

  void letLiveTakeOverAnswersALiveLoginOnlyWhileChecked() {
    const int port = testing::FreePortPair();
    QVERIFY(port > 0);
    form_->SetLiveBasePort(port);
    form_->SetEditText(EditField::PasswordLabel, kOwnPassword);
    QAction* item = form_->Menu().LetLiveTakeOver1;
    QVERIFY(item->isCheckable());
    QVERIFY(!item->isChecked());
    // The ports are opened once here; the menu item below takes effect on them without reopening.
    ClickCheckBox(form_->Controls().WaitForLive);
    const std::string login = form_->EditText(EditField::PasswordLabel) + "\r\r\n";

    // Unchecked, the second port discards what it gets and says nothing.
    QCOMPARE(LiveReply(port + 1, login, 300), std::string());
    item->trigger();
    QVERIFY(item->isChecked());
    // 5000 ms is an upper limit for an answer that should come soon. The silent cases wait just
    // 300 ms, as nothing is expected there.
    QCOMPARE(LiveReply(port + 1, login, 5000), std::string("OK2\r\nicy-caps:11\r\n\r\n"));
    item->trigger();
    QVERIFY(!item->isChecked());
    QCOMPARE(LiveReply(port + 1, login, 300), std::string());
  }

  void waitForLiveOnAPortInUseShowsTheBindErrorAndKeepsTheMark_data() {
    QTest::addColumn<int>("heldOffset");
    QTest::addColumn<bool>("firstStaysOpen");
    // The first port is opened before the second, so what is left open depends on which of the two
    // is held.
    QTest::newRow("first port held: the second is not tried") << 0 << false;
    QTest::newRow("second port held: the first stays open") << 1 << true;
  }
  void waitForLiveOnAPortInUseShowsTheBindErrorAndKeepsTheMark() {
    QFETCH(int, heldOffset);
    QFETCH(bool, firstStaysOpen);
    const int port = testing::FreePortPair();
    QVERIFY(port > 0);
    const int held = HoldPort(port + heldOffset);
    QVERIFY(held >= 0);
    form_->SetLiveBasePort(port);
    form_->SetEditText(EditField::PasswordLabel, kOwnPassword);
    {
      ModalAnswerer answer([&](QWidget* modal) { return PressOk(modal, boxes_); });
      // A click without the mouse: QTest's synthetic press holds the mouse while the box waits.
      form_->Controls().WaitForLive->click();
    }
    QCOMPARE(boxes_.size(), size_t{1});
    QCOMPARE(boxes_[0].text,
             QString("Could not bind socket. Address and port are already in use."));
    QCOMPARE(boxes_[0].icon, QMessageBox::Critical);
    // After a failed bind the box stays checked, unlike after a refused password.
    QVERIFY(form_->Controls().WaitForLive->isChecked());
    // Closed before the ports are tried, so that an answer cannot come from the held socket.
    close(held);
    QCOMPARE(testing::PortAnswers(port), firstStaysOpen);
    // Holds in both rows: the second port is either not tried or could not be bound.
    QVERIFY(!testing::PortAnswers(port + 1));
  }

  // A password that anyone could give opens no port: the error box says why and the mark goes.
  void waitForLiveWithAPasswordAnyoneCouldGiveShowsWhyAndStaysUnchecked_data() {
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("why");
    QTest::newRow("empty") << QString() << QString("the password is empty");
    // Uses the program's own constant, so the row still fits if the built-in password changes.
    QTest::newRow("built-in") << QString(defaults::kPassword)
                              << QString(
                                     "the password is the built-in one, which anyone can "
                                     "read in the program");
  }
  void waitForLiveWithAPasswordAnyoneCouldGiveShowsWhyAndStaysUnchecked() {
    QFETCH(QString, password);
    QFETCH(QString, why);
    const int port = testing::FreePortPair();
    QVERIFY(port > 0);
    form_->SetLiveBasePort(port);
    form_->SetEditText(EditField::PasswordLabel, password.toStdString());
    {
      ModalAnswerer answer([&](QWidget* modal) { return PressOk(modal, boxes_); });
      form_->Controls().WaitForLive->click();
    }
    QCOMPARE(boxes_.size(), size_t{1});
    QCOMPARE(boxes_[0].text, "The live ports need a password of your own: " + why + ".");
    QCOMPARE(boxes_[0].icon, QMessageBox::Critical);
    // The mark goes because no port was opened, so the box does not claim a wait that is not
    // happening.
    QVERIFY(!form_->Controls().WaitForLive->isChecked());
    QVERIFY(!testing::PortAnswers(port));
    QVERIFY(!testing::PortAnswers(port + 1));
  }

  void exitClosesTheWindowAfterStopping() {
    form_->Menu().exit1->trigger();
    QVERIFY(!form_->isVisible());
    // Each log entry is a line of its own, and the message about disconnecting has to be the last
    // of them.
    QStringList log = form_->Controls().Info->toPlainText().split('\n');
    QVERIFY(log.last().endsWith(" disconnected from server, my master :)"));
    QVERIFY(!form_->ProcessMessages());  // waits give up from now on
  }

 private:
  // Declared before form_, so if both are still there when the test object goes, the window is
  // destroyed before its folder.
  std::unique_ptr<TempDir> dir_;
  std::unique_ptr<TForm1> form_;
  // Filled by PressOk with each box it answers, in the order shown, so a test can check both how
  // many there were and what they said.
  std::vector<SeenBox> boxes_;
};

}  // namespace tilpaxo

// Provides main with a QApplication, which has to exist before widgets are made. The moc file is
// included below because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(tilpaxo::HandlersTest)
#include "handlers_test.moc"
