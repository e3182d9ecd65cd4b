// What the window takes from files and gives back to them: bytes that are not UTF-8 kept exactly,
// a settings file behind a link or one that holds something else, a password longer than a line
// edit's own limit, and a FIFO offered to the header dialogs.
#include <sys/stat.h>

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <memory>

#include "child_process.h"
#include "gui/local_text.h"
#include "gui/tform1.h"
#include "modal_answerer.h"
#include "temp_dir.h"
#include "window_run.h"

namespace tilpaxo {

using testing::ChooseInFileDialog;
using testing::ModalAnswerer;
using testing::PressOk;
using testing::ReadFile;
using testing::SeenBox;
using testing::TempDir;
using testing::WindowRun;

namespace {

// Latin-1 bytes, a lone continuation byte, a cut sequence, and the UTF-8 of a character that the
// window itself uses to keep a byte: none may change on the way through.
const std::string kOddBytes = "p\xe4ss \x80 \xe2\x82 \xef\x9e\x80 \xc3\xa9 \xff";

std::string Setting(const std::string& file, const std::string& key) {
  const size_t at = file.find("\r\n" + key + "=");
  if (at == std::string::npos) return "<missing>";
  const size_t start = at + 3 + key.size();
  return file.substr(start, file.find("\r\n", start) - start);
}

}  // namespace

class WindowFilesTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { dir_ = std::make_unique<TempDir>(); }
  void cleanup() { dir_.reset(); }

  // Every pair of bytes survives the widgets' own characters both ways, and texts that are valid
  // UTF-8 show as their characters.
  void theMappingKeepsEveryByte() {
    std::string all;
    for (int a = 0; a < 256; ++a) {
      for (int b = 0; b < 256; ++b) {
        all.push_back(static_cast<char>(a));
        all.push_back(static_cast<char>(b));
        all.push_back(' ');
      }
    }
    QCOMPARE(BytesFromText(TextFromBytes(all)), all);
    QCOMPARE(TextFromBytes("caf\xc3\xa9 \xe2\x82\xac"),
             QString::fromUtf8("caf\xc3\xa9 \xe2\x82\xac"));
    QCOMPARE(TextFromBytes("\xe9").size(), 1);
  }

  // The password and the other texts of a settings file, and its header lines, come back from a
  // window run byte for byte; the station logs in with the bytes the file holds.
  void settingsKeepTheirBytes() {
    const std::string path = dir_->Write("Tilpaxo.ini",
                                         "[Settings]\r\n"
                                         "PasswordLabel_Text=" +
                                             kOddBytes +
                                             "\r\n"
                                             "URLLabel_Text=h\xf6st\r\n"
                                             "Kalba_Text=\xe8"
                                             "esky\r\n"
                                             "[.Memo1_Lines]\r\n"
                                             "Count=2\r\n"
                                             "Item0=icy-name:caf\xe9\r\n"
                                             "Item1=icy-genre:" +
                                             kOddBytes + "\r\n");
    {
      WindowRun run(path);
      run.Show();
      QVERIFY(run.Boxes().empty());
      QCOMPARE(run.Form().EditText(EditField::PasswordLabel), kOddBytes);
      QCOMPARE(run.Form().EditText(EditField::URLLabel), std::string("h\xf6st"));
      QCOMPARE(run.Form().HeaderLines(),
               (std::vector<std::string>{"icy-name:caf\xe9", "icy-genre:" + kOddBytes}));
      QVERIFY(run.CloseAndWrite().has_value());
    }
    const std::string file = ReadFile(path);
    QCOMPARE(Setting(file, "PasswordLabel_Text"), kOddBytes);
    QCOMPARE(Setting(file, "URLLabel_Text"), std::string("h\xf6st"));
    QCOMPARE(Setting(file, "Kalba_Text"), std::string("\xe8"
                                                      "esky"));
    QCOMPARE(Setting(file, "Item0"), std::string("icy-name:caf\xe9"));
    QCOMPARE(Setting(file, "Item1"), "icy-genre:" + kOddBytes);
  }

  // "Open headers" then "Save headers" through their dialogs: the saved file is the loaded one.
  void headerFilesKeepTheirBytes() {
    const std::string headers = "icy-name:caf\xe9\r\nicy-genre:" + kOddBytes + "\r\n";
    const std::string in = dir_->Write("in.txt", headers);
    const std::string out = dir_->PathOf("out.txt");
    TForm1 form;
    form.show();
    std::vector<SeenBox> boxes;
    {
      ModalAnswerer answer(
          [&](QWidget* modal) { return ChooseInFileDialog(modal, QString::fromStdString(in)); });
      form.Menu().N2->trigger();
    }
    QCOMPARE(form.HeaderLines(),
             (std::vector<std::string>{"icy-name:caf\xe9", "icy-genre:" + kOddBytes}));
    {
      ModalAnswerer answer(
          [&](QWidget* modal) { return ChooseInFileDialog(modal, QString::fromStdString(out)); });
      form.Menu().Saveheaders1->trigger();
    }
    QCOMPARE(ReadFile(out), headers);
  }

  // A file whose name is Latin-1, picked from the file list with a double-click, is queued under
  // its own name, which still opens.
  void aPickedFileKeepsItsName() {
    const std::string folder = dir_->MakeDir("clips");
    const std::string name = "caf\xe9.nsv";
    dir_->Write("clips/" + name, "x");
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    FileListBox* files = form.Controls().FileListBox1;
    QVERIFY(files->ShowDirectory(folder));
    QCOMPARE(files->count(), 1);
    const QRect line = files->visualItemRect(files->item(0));
    QTest::mouseClick(files->viewport(), Qt::LeftButton, {}, line.center());
    QTest::mouseDClick(files->viewport(), Qt::LeftButton, {}, line.center());
    QCOMPARE(form.QueueCount(), 1);
    const std::string queued = form.QueueItem(0);
    QCOMPARE(std::filesystem::path(queued).filename().native(), name);
    struct stat info {};
    QCOMPARE(::stat(queued.c_str(), &info), 0);
  }

  // A settings file behind a symbolic link is read, and neither the link nor the file it names is
  // written; the reason is said at the start and at the end.
  void aLinkedSettingsFileIsReadButNotWrittenThrough() {
    const std::string target = dir_->Write("elsewhere.conf", "[Settings]\r\nKalba_Text=en\r\n");
    const std::string path = dir_->PathOf("Tilpaxo.ini");
    std::filesystem::create_symlink(target, path);
    {
      WindowRun run(path);
      QVERIFY(!run.Loaded().has_value());
      QVERIFY(run.Loaded().error().find("symbolic link") != std::string::npos);
      run.Show();
      QCOMPARE(run.Form().EditText(EditField::Kalba), std::string("en"));
      run.Form().SetEditText(EditField::Kalba, "lt");
      const Result<> written = run.CloseAndWrite();
      QVERIFY(!written.has_value());
      QVERIFY2(written.error().find("symbolic link") != std::string::npos, written.error().c_str());
    }
    QVERIFY(std::filesystem::is_symlink(path));
    QCOMPARE(ReadFile(target), std::string("[Settings]\r\nKalba_Text=en\r\n"));
  }

  // A file with text but none of the program's settings (a mistyped name) is replaced only when
  // the operator says so; No leaves it whole.
  void aFileOfSomethingElseIsReplacedOnlyWhenTheOperatorAgrees_data() {
    QTest::addColumn<bool>("yes");
    QTest::newRow("No") << false;
    QTest::newRow("Yes") << true;
  }
  void aFileOfSomethingElseIsReplacedOnlyWhenTheOperatorAgrees() {
    QFETCH(bool, yes);
    const std::string notes = "milk\r\nbread\r\n";
    const std::string path = dir_->Write("notes.txt", notes);
    QString asked;
    int buttons = 0;
    {
      WindowRun run(path);
      run.Show([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box == nullptr) return false;
        asked = box->text();
        buttons = static_cast<int>(box->buttons().size());
        box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
        return true;
      });
      QVERIFY(run.Form().isVisible());
      const Result<> written = run.CloseAndWrite();
      QCOMPARE(written.has_value(), yes);
    }
    QVERIFY2(asked.contains(QString::fromStdString(path)), qPrintable(asked));
    QCOMPARE(buttons, 2);
    const std::string file = ReadFile(path);
    if (yes) {
      QVERIFY(file.starts_with("[Settings]\r\n"));
    } else {
      QCOMPARE(file, notes);
    }
  }

  // A password far longer than a line edit holds by itself comes back whole.
  void aLongPasswordIsNotCut() {
    std::string password(3 << 20, 'k');
    password += "\xe9nd";
    const std::string path =
        dir_->Write("Tilpaxo.ini", "[Settings]\r\nPasswordLabel_Text=" + password + "\r\n");
    {
      WindowRun run(path);
      run.Show();
      QCOMPARE(run.Form().EditText(EditField::PasswordLabel).size(), password.size());
      QVERIFY(run.CloseAndWrite().has_value());
    }
    QVERIFY(Setting(ReadFile(path), "PasswordLabel_Text") == password);
  }

  // A FIFO chosen in either header dialog is refused at once with the reason; the memo stays and
  // the FIFO stays a FIFO. (Opening it would wait for a writer that never comes.)
  void aFifoIsRefusedByBothHeaderDialogs_data() {
    QTest::addColumn<bool>("save");
    QTest::newRow("Open headers") << false;
    QTest::newRow("Save headers") << true;
  }
  void aFifoIsRefusedByBothHeaderDialogs() {
    QFETCH(bool, save);
    const std::string fifo = dir_->PathOf("fifo");
    QCOMPARE(::mkfifo(fifo.c_str(), 0600), 0);
    TForm1 form;
    form.show();
    const std::vector<std::string> before = form.HeaderLines();
    std::vector<SeenBox> boxes;
    ModalAnswerer answer([&](QWidget* modal) {
      return ChooseInFileDialog(modal, QString::fromStdString(fifo)) || PressOk(modal, boxes);
    });
    const auto started = std::chrono::steady_clock::now();
    (save ? form.Menu().Saveheaders1 : form.Menu().N2)->trigger();
    QVERIFY(std::chrono::steady_clock::now() - started < std::chrono::seconds(10));
    QCOMPARE(boxes.size(), 1u);
    const QString expected = QString(save ? "Cannot create file" : "Cannot open file") + " \"" +
                             QString::fromStdString(fifo) + "\". Not a regular file.";
    QCOMPARE(boxes.front().text, expected);
    QCOMPARE(form.HeaderLines(), before);
    struct stat info {};
    QCOMPARE(::stat(fifo.c_str(), &info), 0);
    QVERIFY(S_ISFIFO(info.st_mode));
  }

 private:
  std::unique_ptr<TempDir> dir_;
};

}  // namespace tilpaxo

QTEST_MAIN(tilpaxo::WindowFilesTest)
#include "window_files_test.moc"
