// The main window and the About window as they stand after start-up: places, captions, initial
// contents, tab order and menus.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTest>
#include <filesystem>

#include "common/defaults.h"
#include "gui/message_boxes.h"
#include "gui/tform1.h"
#include "temp_dir.h"

namespace tilpaxo {

// Checks one live main window, and the About window it owns, against tables of expected geometry,
// text, order and menu entries. A single form is built and shown once before the tests and shared
// by them, so a test that typed text, toggled a box or moved a control would upset the ones after
// it. The tables for controls and menus use the object name as the row name, and the test body
// looks the widget up by that name. The picker test depends on the files laid out during setup,
// and the focus test needs the window to be active.
class LayoutTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test runs this once before the other slots and skips them if it fails. The order matters:
  // files first, then the change of directory, then the form, because the picker test expects the
  // form to list this directory.
  void initTestCase() {
    // The picker starts where the process stands.
    dir_.Write("b.nsv");
    // The upper-case extension must still be listed, while the text file, the dot file and the
    // directory with a matching name must stay out of the file list. The directory has to turn up
    // in the directory list instead.
    dir_.Write("A.NSV");
    dir_.Write("c.txt");
    dir_.Write(".hidden.nsv");
    dir_.MakeDir("sub.nsv");
    std::filesystem::current_path(dir_.Path());
    form_ = std::make_unique<TForm1>();
    form_->show();
    // Visibility, position and focus are checked on a real window, so the tests wait until the
    // window system has put it on the screen.
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  }
  // Destroys the window while the application object and the temporary directory still exist.
  void cleanupTestCase() { form_.reset(); }

  // The row name must equal the control's object name, since the test finds the widget by it. The
  // place is x, y, width and height within the client area; for labelled edits it covers the edit
  // without its caption.
  void controls_data() {
    QTest::addColumn<QString>("className");
    QTest::addColumn<QRect>("place");
    QTest::addColumn<QString>("caption");  // the label's text for labelled edits
    QTest::addColumn<QString>("content");  // text of edits and memos; "on"/"off" for boxes

    const auto row = [](const char* name, const char* className, QRect place, QString caption,
                        QString content) {
      QTest::newRow(name) << QString(className) << place << caption << content;
    };
    // A newline follows the last header line too, so the memo is expected to end in an empty line.
    QString headers;
    for (const std::string& line : defaults::HeaderLines())
      headers += QString::fromStdString(line) + "\n";
    row("Memo1", "QPlainTextEdit", {8, 0, 473, 161}, "", headers);
    row("NowPlaying", "tilpaxo::LabelledEdit", {8, 184, 369, 21}, "Now Playing", "");
    row("SkipCurrent", "QPushButton", {384, 184, 91, 25}, "Skip Current", "");
    row("ListBox2", "tilpaxo::QueueListBox", {8, 216, 473, 161}, "", "");
    row("URLLabel", "tilpaxo::LabelledEdit", {16, 400, 113, 21}, "Server", "127.0.0.1");
    row("PortLabel", "tilpaxo::LabelledEdit", {136, 400, 41, 21}, "Port", "8000");
    row("PasswordLabel", "tilpaxo::LabelledEdit", {184, 400, 129, 21}, "Password", "vexmuldor");
    row("SendFileName", "QCheckBox", {328, 400, 137, 17}, "Send File Name As Title", "on");
    row("AutoAdd", "QCheckBox", {16, 427, 217, 17}, "Automatically Add Files (when streaming)",
        "off");
    row("CantRepeat", "QCheckBox", {232, 427, 193, 17}, "Last 10 Can't Repeat (for auto add)",
        "off");
    row("Loop", "QCheckBox", {424, 427, 49, 17}, "Loop", "off");
    row("Info", "QPlainTextEdit", {8, 456, 473, 105}, "", "");
    row("DriveComboBox1", "tilpaxo::DriveComboBox", {488, 8, 113, 19}, "", "");
    row("DirectoryListBox1", "tilpaxo::DirectoryListBox", {608, 8, 145, 81}, "", "");
    row("FileListBox1", "tilpaxo::FileListBox", {488, 96, 273, 281}, "", "");
    row("Kalba", "tilpaxo::LabelledEdit", {488, 400, 273, 21}, "Kalba", "lithuanian");
    row("Tekstas", "tilpaxo::LabelledEdit", {488, 440, 273, 21}, "Tekstas", "bla");
    row("Trukme", "tilpaxo::LabelledEdit", {488, 480, 137, 21}, "Trukme", "100");
    row("SendSubtitle", "QPushButton", {632, 480, 129, 25}, "Send Subtitle", "");
    row("Button1", "QPushButton", {512, 512, 75, 25}, "Button1", "");
    row("WaitForLive", "QCheckBox", {600, 512, 97, 17}, "WaitForLive", "off");
  }

  void controls() {
    QFETCH(QString, className);
    QFETCH(QRect, place);
    QFETCH(QString, caption);
    QFETCH(QString, content);
    QWidget* client = form_->centralWidget();
    // The search goes down through all levels, so the parent is compared afterwards to make sure
    // the control sits directly on the client area and its geometry is in client coordinates.
    auto* widget = client->findChild<QWidget*>(QTest::currentDataTag());
    QVERIFY(widget != nullptr);
    QCOMPARE(widget->parentWidget(), client);
    // The meta-object gives the most derived class with its namespace, so a plain list in place of
    // a QueueListBox would fail here.
    QCOMPARE(QString(widget->metaObject()->className()), className);
    QCOMPARE(widget->geometry(), place);
    QVERIFY(widget->isVisible());

    // The first matching cast decides which checks apply. QCheckBox must come before
    // QAbstractButton, its base class, or the boxes would be taken for plain buttons and their
    // on/off state would go unchecked.
    if (auto* edit = qobject_cast<LabelledEdit*>(widget)) {
      QCOMPARE(edit->Caption()->text(), caption);
      // The caption stands just above its edit, as wide as it.
      QVERIFY(edit->Caption()->geometry().bottom() < place.top());
      // For an edit whose top is 400, the caption must start at 380 or lower and end at 399 or
      // higher up.
      QVERIFY(edit->Caption()->geometry().top() >= place.top() - 20);
      QCOMPARE(edit->Caption()->x(), place.x());
      QCOMPARE(edit->text(), content);
      QVERIFY(!edit->isReadOnly());
    } else if (auto* box = qobject_cast<QCheckBox*>(widget)) {
      QCOMPARE(box->text(), caption);
      QCOMPARE(box->isChecked() ? "on" : "off", content);
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
      QCOMPARE(button->text(), caption);
    } else if (auto* memo = qobject_cast<QPlainTextEdit*>(widget)) {
      QCOMPARE(memo->toPlainText(), content);
      QVERIFY(!memo->isReadOnly());
      QCOMPARE(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    } else if (auto* list = qobject_cast<QListWidget*>(widget)) {
      QCOMPARE(list->selectionMode(), QAbstractItemView::SingleSelection);
    }
  }

  void memosHaveTheirScrollBars() {
    const Form1Controls& c = form_->Controls();
    QCOMPARE(c.Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(c.Memo1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(c.Info->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(c.Info->maximumBlockCount(), kLogPaneLines);
  }

  void passwordShowsCaretsOnly() {
    const Form1Controls& c = form_->Controls();
    // displayText() is what the user sees, one caret for each of the nine characters, while
    // EditText() must still give the real text.
    QCOMPARE(c.PasswordLabel->displayText(), QString(9, '^'));
    QCOMPARE(form_->EditText(EditField::PasswordLabel), "vexmuldor");
    // The other edits keep the platform's look.
    QCOMPARE(c.URLLabel->displayText(), QString("127.0.0.1"));
  }

  void pickerStartsAtTheCurrentDirectory() {
    const Form1Controls& c = form_->Controls();
    QStringList files;
    for (int i = 0; i < c.FileListBox1->count(); ++i) files << c.FileListBox1->item(i)->text();
    QCOMPARE(files, (QStringList{"A.NSV", "b.nsv"}));
    QCOMPARE(c.FileListBox1->selectedItems().size(), 0);

    // "/", one line per level of the path, then the subdirectories a level deeper.
    const QString path = QString::fromStdString(std::filesystem::canonical(dir_.Path()).string());
    // The canonical path has its symbolic links resolved, as the process's current directory does;
    // a linked temporary directory would otherwise give other levels than the list shows.
    const QStringList levels = path.split('/', Qt::SkipEmptyParts);
    // One row for the root, one per level and one for the single subdirectory. For /tmp/x that is
    // two levels and four rows: "/", "tmp", "x" and "sub.nsv", with row 2, "x", as the current
    // one.
    QCOMPARE(c.DirectoryListBox1->count(), levels.size() + 2);
    QCOMPARE(c.DirectoryListBox1->item(0)->text(), QString("/"));
    for (int i = 0; i < levels.size(); ++i) {
      // Trimming leaves the indentation of the deeper levels out of the comparison.
      QCOMPARE(c.DirectoryListBox1->item(i + 1)->text().trimmed(), levels[i]);
    }
    QCOMPARE(c.DirectoryListBox1->currentRow(), static_cast<int>(levels.size()));
    QCOMPARE(c.DirectoryListBox1->item(static_cast<int>(levels.size()) + 1)->text().trimmed(),
             QString("sub.nsv"));
    QVERIFY(c.DriveComboBox1->count() >= 1);
    QCOMPARE(c.DriveComboBox1->itemText(0), QString("/"));
  }

  void tabMovesTheFocusInItsOrder() {
    form_->activateWindow();
    // Without an active window there is no focus widget, and the loop below would fail at its
    // first step.
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    const QStringList order{"Memo1",       "FileListBox1",   "ListBox2",
                            "URLLabel",    "PasswordLabel",  "AutoAdd",
                            "PortLabel",   "SendFileName",   "NowPlaying",
                            "Loop",        "CantRepeat",     "Kalba",
                            "Tekstas",     "Trukme",         "SendSubtitle",
                            "SkipCurrent", "Info",           "Button1",
                            "WaitForLive", "DriveComboBox1", "DirectoryListBox1"};
    form_->Controls().Memo1->setFocus();
    QStringList visited;
    // One step more than there are names: with 21 controls the 22nd visit must be Memo1 again. A
    // memo that took Tab as text would keep the focus and show up twice in a row.
    for (int i = 0; i <= order.size(); ++i) {
      QWidget* focus = QApplication::focusWidget();
      QVERIFY(focus != nullptr);
      visited << focus->objectName();
      QTest::keyClick(focus, Qt::Key_Tab);
    }
    // Round the window and back to the start.
    QCOMPARE(visited, order + QStringList{"Memo1"});
  }

  // The row name is the menu's object name. Captions keep their ampersands, so a moved mnemonic
  // fails as well.
  void menus_data() {
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QStringList>("items");  // name=caption, or "-" for a separator
    QTest::newRow("Main1") << "Main"
                           << QStringList{"N2=&Open headers", "Saveheaders1=&Save headers",
                                          "exit1=e&xit"};
    QTest::newRow("smth1") << "Stream"
                           << QStringList{"LetsStream1=Let's &stream",
                                          "STOPstreaming1=STOP s&treaming", "hmm1=hmm", "-",
                                          "LetLiveTakeOver1=Let live take over"};
    QTest::newRow("PlayList1") << "&PlayList"
                               << QStringList{"Addplaylist1=&Add playlist", "N1=Clea&r playlist"};
    QTest::newRow("Help1") << "&Help" << QStringList{"About1=About"};
  }

  void menus() {
    QFETCH(QString, menu);
    QFETCH(QStringList, items);
    auto* found = form_->menuBar()->findChild<QMenu*>(QTest::currentDataTag());
    QVERIFY(found != nullptr);
    QCOMPARE(found->title(), menu);
    QStringList shown;
    for (QAction* action : found->actions()) {
      if (action->isSeparator()) {
        shown << "-";
        // A separator has no name or caption worth comparing, so it skips the rest of the loop
        // body.
        continue;
      }
      shown << action->objectName() + "=" + action->text();
      QVERIFY2(action->shortcut().isEmpty(), qPrintable(action->text()));
    }
    QCOMPARE(shown, items);
  }

  // menus() finds each menu by name and would notice neither a wrong order nor an extra menu; this
  // does.
  void menuBarHoldsTheFourMenusInOrder() {
    QStringList titles;
    for (QAction* action : form_->menuBar()->actions()) titles << action->text();
    QCOMPARE(titles, (QStringList{"Main", "Stream", "&PlayList", "&Help"}));
  }

  void windowCaptionPlaceAndFont() {
    QVERIFY(form_->windowTitle().startsWith(ApplicationTitle() + " "));
    // One of the extra characters is the space, so at least four must follow it.
    QVERIFY(form_->windowTitle().size() > ApplicationTitle().size() + 4);  // the build tag
    QCOMPARE(form_->pos(), QPoint(35, 38));
    QVERIFY(form_->maximumWidth() > 2000);  // resizable
    QCOMPARE(form_->font().pixelSize(), 10);
    QVERIFY(!form_->windowIcon().isNull());
    // An icon made from a file that cannot be loaded may still count as not null, so a pixmap is
    // actually drawn from it.
    QVERIFY(!form_->windowIcon().pixmap(32).isNull());
    // Every control is inside the client area above the status bar.
    QWidget* client = form_->centralWidget();
    for (QWidget* w : form_->Controls().TabOrder()) {
      QVERIFY2(client->rect().contains(w->geometry()), qPrintable(w->objectName()));
    }
  }

  // The About window exists along with the form but stays hidden, so its geometry is read without
  // showing it.
  void aboutWindow() {
    TApieForma* about = form_->ApieForma();
    QCOMPARE(about->objectName(), QString("ApieForma"));
    QCOMPARE(about->windowTitle(), QString("ApieForma"));
    QVERIFY(!about->isVisible());
    QCOMPARE(about->pos(), QPoint(192, 167));
    QCOMPARE(about->size(), QSize(688, 453));
    QCOMPARE(about->minimumSize(), about->maximumSize());  // a fixed dialog frame
    QVERIFY(about->windowFlags() & Qt::WindowCloseButtonHint);
    // The hint combines the minimise and maximise bits, so this fails if either one is set.
    QVERIFY(!(about->windowFlags() & Qt::WindowMinMaxButtonsHint));
    QCOMPARE(about->font(), form_->font());
    QCOMPARE(about->Memo1()->geometry(), QRect(16, 8, 665, 401));
    QVERIFY(about->Memo1()->isReadOnly());
    QCOMPARE(about->Memo1()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    const QString text = about->Memo1()->toPlainText();
    // Each search starts where the previous heading was found, which enforces the order. A heading
    // must fill a whole line, so the word inside a sentence doesn't count. A missing one gives -1,
    // which is below any start.
    int at = 0;
    for (const char* heading : {"ABOUT", "LICENSE", "HISTORY"}) {
      const int found = static_cast<int>(text.indexOf(
          QRegularExpression(QString("^") + heading + "$", QRegularExpression::MultilineOption),
          at));
      QVERIFY2(found >= at, heading);
      at = found;
    }
    QVERIFY(text.contains("full paths of NSV files"));
    QVERIFY(text.contains("Delete key"));
    // A year and month are enough: a full date such as 2004-03-15 matches through its first seven
    // characters.
    QVERIFY(text.contains(QRegularExpression("\\b20\\d\\d-\\d\\d\\b")));  // dated changes
    QCOMPARE(about->Button1()->text(), QString("I knew it!!!"));
    QCOMPARE(about->Button1()->geometry(), QRect(112, 416, 529, 25));
  }

 private:
  // Declared before the form, so it is destroyed after it.
  testing::TempDir dir_;
  std::unique_ptr<TForm1> form_;
};

}  // namespace tilpaxo

QTEST_MAIN(tilpaxo::LayoutTest)
#include "layout_test.moc"
