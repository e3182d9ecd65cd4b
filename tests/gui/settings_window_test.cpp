// The settings file through the real window: what the first showing puts into the controls and
// the window's placement, and what an accepted close request leaves in the file. Every test has
// a file of its own in a temporary directory.
#include <sys/stat.h>

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <memory>

#include "child_process.h"
#include "gui/form_settings_binding.h"
#include "gui/message_boxes.h"
#include "gui/tform1.h"
#include "modal_answerer.h"
#include "temp_dir.h"
#include "window_run.h"

namespace tilpaxo {

using testing::ModalAnswerer;
using testing::PressOk;
using testing::ReadFile;
using testing::SeenBox;
using testing::TempDir;
using testing::WindowRun;

namespace {

std::string S(const QString& text) {
  return text.toStdString();
}

// The size names the per-screen keys and the rounded resolution is what PixelsPerInch holds, so
// expected files are built from the screen the test happens to run on.
ScreenMetrics Screen() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return {screen->geometry().width(), screen->geometry().height(),
          qRound(screen->logicalDotsPerInch())};
}

// The tail of a key that is kept per screen size: 1024 and 768 give "(1024x768)", as in
// "NormPos(1024x768)".
std::string Suffix(int width, int height) {
  return "(" + std::to_string(width) + "x" + std::to_string(height) + ")";
}

// The last two numbers are left plus width and top plus height, not QRect::right() and bottom(),
// which are one less. A QRect(10, 20, 700, 600) becomes "10,20,710,620".
std::string PositionText(const QRect& r) {
  return std::to_string(r.left()) + "," + std::to_string(r.top()) + "," +
         std::to_string(r.left() + r.width()) + "," + std::to_string(r.top() + r.height());
}

// The header lines that the window starts with.
const char* const kBuiltInHeaderSection =
    "[.Memo1_Lines]\r\n"
    "Count=10\r\n"
    "Item0=content-type:video/nsv\r\n"
    "Item1=icy-metadata:1\r\n"
    "Item2=icy-name:Tilpaxo\r\n"
    "Item3=icy-genre:Music\r\n"
    "Item4=icy-pub:0\r\n"
    "Item5=icy-br:400\r\n"
    "Item6=icy-url:http://127.0.0.1:8000/\r\n"
    "Item7=icy-irc:#random\r\n"
    "Item8=icy-icq:0\r\n"
    "Item9=icy-reset:1\r\n"
    "\r\n";

// The window's place and size when no file says otherwise, before it is shown.
QRect BuiltInPlace() {
  TForm1 form;
  return form.geometry();
}

// The same once shown, where a frame may have moved it.
QRect ShownBuiltInPlace() {
  TForm1 form;
  form.show();
  return form.geometry();
}

}  // namespace

// The tests share one order of calls: a WindowRun is made on a path, Show() brings the file's
// values into the window, and CloseAndWrite() or GoAndWrite() stores them. Before Show() the
// controls still hold their built-in values. Where a test goes on to read the file or start a
// second run, the first run sits in a block of its own, so that its window is gone by then.
class SettingsWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { dir_ = std::make_unique<TempDir>(); }
  void cleanup() { dir_.reset(); }

  // The file and its folder do not exist yet: loading still succeeds, and the close creates both.
  // The comparison covers the whole file, so the order of keys, the line ends and the absence of a
  // key for the live box all count.
  void firstRunWritesTheWholeFile() {
    const std::string path = *dir_ / "conf/Tilpaxo.ini";
    QRect place;
    {
      WindowRun run(path);
      QVERIFY(run.Loaded().has_value());
      run.Show();
      QVERIFY(run.Form().isVisible());
      QVERIFY(run.Boxes().empty());
      // Taken from the shown window, since a frame may have moved it, and before the close, while
      // there is still a window to ask.
      place = run.Form().normalGeometry();
      // The live box is never stored.
      run.C().WaitForLive->setChecked(true);
      QVERIFY(run.CloseAndWrite().has_value());
    }
    const ScreenMetrics screen = Screen();
    const std::string suffix = Suffix(screen.width, screen.height);
    const std::string expected =
        "[Settings]\r\n"
        "FormVersion=0\r\n"
        "ShowCmd=1\r\n"
        "Flags=0\r\n"
        "PixelsPerInch=" +
        std::to_string(screen.pixelsPerInch) +
        "\r\n"
        "MinMaxPos" +
        suffix +
        "=-1,-1,-1,-1\r\n"
        "MinMaxPos=-1,-1,-1,-1\r\n"
        "NormPos" +
        suffix + "=" + PositionText(place) + "\r\nNormPos=" + PositionText(place) +
        "\r\n"
        "Visible=0\r\n"
        "AutoAdd_Checked=False\r\n"
        "URLLabel_Text=127.0.0.1\r\n"
        "PortLabel_Text=8000\r\n"
        "PasswordLabel_Text=vexmuldor\r\n"
        "SendFileName_Checked=True\r\n"
        "Loop_Checked=False\r\n"
        "CantRepeat_Checked=False\r\n"
        "Kalba_Text=lithuanian\r\n"
        "Trukme_Text=100\r\n"
        "\r\n" +
        std::string(kBuiltInHeaderSection);
    QCOMPARE(ReadFile(path), expected);
    struct stat info {};
    QCOMPARE(::stat(path.c_str(), &info), 0);
    // Readable and writable by the owner alone; the file holds the password field in plain text.
    QCOMPARE(info.st_mode & 0777, 0600u);
  }

  // Section and key names match in any case, blanks around a value are dropped, and a value begins
  // after the first "=", so " pa=ss " is read as "pa=ss". The key for the live box is ignored even
  // when a file has one.
  void handMadeFileShowsInTheControls() {
    const std::string path = dir_->Write("Tilpaxo.ini",
                                         "[SETTINGS]\r\n"
                                         "urllabel_text =  radio.example.org  \r\n"
                                         "PortLabel_Text=\t8010 \r\n"
                                         "PasswordLabel_Text= pa=ss \r\n"
                                         "SendFileName_Checked=FALSE\r\n"
                                         "Loop_Checked=tRuE\r\n"
                                         "CantRepeat_Checked=yes\r\n"
                                         "AutoAdd_Checked=true\r\n"
                                         "Kalba_Text=english\r\n"
                                         "Kalba_Text=  lietuviu \r\n"
                                         "Trukme_Text=250\r\n"
                                         "WaitForLive_Checked=True\r\n"
                                         "[.memo1_lines]\r\n"
                                         "Count= 3 \r\n"
                                         "Item0=  icy-name:a=b  \r\n"
                                         "Item2=icy-genre:Talk\r\n");
    WindowRun run(path);
    run.Show();
    QVERIFY(run.Boxes().empty());
    QCOMPARE(run.C().URLLabel->text(), "radio.example.org");
    QCOMPARE(run.C().PortLabel->text(), "8010");
    QCOMPARE(run.C().PasswordLabel->text(), "pa=ss");
    QVERIFY(!run.C().SendFileName->isChecked());
    QVERIFY(run.C().Loop->isChecked());
    QVERIFY(!run.C().CantRepeat->isChecked());  // "yes" leaves it as it was
    QVERIFY(run.C().AutoAdd->isChecked());
    QCOMPARE(run.C().Kalba->text(), "lietuviu");  // the later of two keys
    QCOMPARE(run.C().Trukme->text(), "250");
    QVERIFY(!run.C().WaitForLive->isChecked());
    // A missing item is an empty line; a line's own "=" stays.
    QCOMPARE(run.C().Memo1->toPlainText(), "icy-name:a=b\n\nicy-genre:Talk\n");
    // The line break that ends the memo's text makes no further header line: Count=3 gives exactly
    // three, with the missing Item1 as the empty one in the middle.
    QCOMPARE(run.Form().HeaderLines(),
             (std::vector<std::string>{"icy-name:a=b", "", "icy-genre:Talk"}));
  }

  // This setting lives in the section [Tilpaxo], apart from the [Settings] keys. The first run
  // reads True, flips the menu entry and writes False; the second has to read that False back.
  void liveTakeoverComesBackFromItsOwnKey() {
    const std::string path = dir_->Write("Tilpaxo.ini", "[Tilpaxo]\r\nLiveTakeover=True\r\n");
    {
      WindowRun run(path);
      run.Show();
      QVERIFY(run.Form().Menu().LetLiveTakeOver1->isChecked());
      run.Form().Menu().LetLiveTakeOver1->trigger();  // turned off
      QVERIFY(run.CloseAndWrite().has_value());
    }
    QVERIFY(ReadFile(path).find("[Tilpaxo]\r\nLiveTakeover=False\r\n") != std::string::npos);
    WindowRun again(path);
    again.Show();
    QVERIFY(!again.Form().Menu().LetLiveTakeOver1->isChecked());
  }

  void checkBoxValues_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("checked");
    // AutoAdd starts off, SendFileName on: an unchanged box is told apart from a changed one.
    QTest::newRow("True on an off box") << "AutoAdd_Checked"
                                        << "True" << true;
    QTest::newRow("TRUE") << "AutoAdd_Checked"
                          << "TRUE" << true;
    QTest::newRow("yes leaves it off") << "AutoAdd_Checked"
                                       << "yes" << false;
    QTest::newRow("1 leaves it off") << "AutoAdd_Checked"
                                     << "1" << false;
    QTest::newRow("False on an on box") << "SendFileName_Checked"
                                        << "False" << false;
    QTest::newRow("fAlSe") << "SendFileName_Checked"
                           << "fAlSe" << false;
    QTest::newRow("N leaves it on") << "SendFileName_Checked"
                                    << "N" << true;
    QTest::newRow("empty leaves it on") << "SendFileName_Checked"
                                        << "" << true;
    QTest::newRow("Falsehood leaves it on") << "SendFileName_Checked"
                                            << "Falsehood" << true;
  }

  // Only the words "true" and "false", in any case, change a box. Other values leave it as it was,
  // which is why the rows use one box that starts off and one that starts on.
  void checkBoxValues() {
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(bool, checked);
    const std::string path =
        dir_->Write("Tilpaxo.ini", "[Settings]\r\n" + S(key) + "=" + S(value) + "\r\n");
    WindowRun run(path);
    run.Show();
    // The part before the underscore is the control's object name: "AutoAdd_Checked" leads to the
    // box "AutoAdd".
    QCheckBox* box = run.Form().findChild<QCheckBox*>(key.section('_', 0, 0));
    QVERIFY(box != nullptr);
    QCOMPARE(box->isChecked(), checked);
  }

  void headerLinesSection_data() {
    QTest::addColumn<QString>("section");  // the file's header lines section, if any
    QTest::addColumn<QString>("memo");     // the memo afterwards; "built-in" for its own lines
    QTest::newRow("none") << ""
                          << "built-in";
    QTest::newRow("Count 0") << "[.Memo1_Lines]\r\nCount=0\r\nItem0=x\r\n"
                             << "built-in";
    QTest::newRow("Count malformed") << "[.Memo1_Lines]\r\nCount=2a\r\nItem0=x\r\n"
                                     << "built-in";
    // Count decides how many lines there are, not the items found: Count=2 with Item0 alone gives
    // "x" and an empty line.
    QTest::newRow("Count beyond the items") << "[.Memo1_Lines]\r\nCount=2\r\nItem0=x\r\n"
                                            << "x\n\n";
    QTest::newRow("later section wins")
        << "[.Memo1_Lines]\r\nCount=1\r\nItem0=first\r\n[.Memo1_Lines]\r\nCount=1\r\nItem0=last\r\n"
        << "last\n";
  }

  // The built-in lines stay unless the section has a Count that is a whole number above zero. Of
  // two sections with the same name the later one is used.
  void headerLinesSection() {
    QFETCH(QString, section);
    QFETCH(QString, memo);
    const std::string path = dir_->Write("Tilpaxo.ini", "[Settings]\r\n" + S(section));
    WindowRun run(path);
    // Has to be read before Show(), which may replace the memo's text with the file's lines.
    const QString builtIn = run.C().Memo1->toPlainText();
    run.Show();
    QCOMPARE(run.C().Memo1->toPlainText(), memo == "built-in" ? builtIn : memo);
  }

  // Clearing the memo does not last: with no lines there is no section to write, and a file
  // without the section leaves the built-in lines in place at the next start.
  void anEmptyMemoBringsTheBuiltInLinesBack() {
    const std::string path = *dir_ / "Tilpaxo.ini";
    QString builtIn;
    {
      WindowRun run(path);
      run.Show();
      builtIn = run.C().Memo1->toPlainText();
      run.C().Memo1->clear();
      QVERIFY(run.CloseAndWrite().has_value());
    }
    QVERIFY(ReadFile(path).find("Memo1_Lines") == std::string::npos);
    WindowRun next(path);
    next.Show();
    QCOMPARE(next.C().Memo1->toPlainText(), builtIn);
  }

  // Blanks typed around a value are gone after one trip through the file, in the edit fields and
  // in each header line alike. The second run compares what was read back, so it does not matter
  // whether writing or reading trims them.
  void typedValuesComeBackTrimmed() {
    const std::string path = *dir_ / "Tilpaxo.ini";
    {
      WindowRun run(path);
      run.Show();
      run.C().URLLabel->clear();
      QTest::keyClicks(run.C().URLLabel, "  10.1.2.3 ");
      run.C().Kalba->clear();
      QTest::keyClicks(run.C().Kalba, " en ");
      run.C().Memo1->setPlainText("  icy-name:x  \ncontent-type:video/nsv\n");
      // Aimed at the left edge, where the box itself is drawn. A check box reacts only over its
      // indicator and label, so a click in the middle of a wide one could miss.
      QTest::mouseClick(run.C().Loop, Qt::LeftButton, {}, QPoint(6, run.C().Loop->height() / 2));
      QVERIFY(run.C().Loop->isChecked());
      QVERIFY(run.CloseAndWrite().has_value());
    }
    WindowRun next(path);
    next.Show();
    QCOMPARE(next.C().URLLabel->text(), "10.1.2.3");
    QCOMPARE(next.C().Kalba->text(), "en");
    QVERIFY(next.C().Loop->isChecked());
    QCOMPARE(next.C().Memo1->toPlainText(), "icy-name:x\ncontent-type:video/nsv\n");
  }

  // Unknown keys, unknown sections and lines without "=" are kept in place. Keys already there are
  // changed where they stand, the missing ones follow at the end of [Settings] in their usual
  // order, and the header lines section is written anew as the last one. The comment above the
  // first section is dropped, and "key = value" loses the blanks around its first "=".
  void roundTripKeepsWhatItDoesNotKnow() {
    const std::string path = dir_->Write("Tilpaxo.ini",
                                         "; a comment\r\n"
                                         "[Settings]\r\n"
                                         "Theme=dark\r\n"
                                         "PortLabel_Text=8000\r\n"
                                         "PortLabel_Text=8002\r\n"
                                         "a line without equals\r\n"
                                         "\r\n"
                                         "[Mine]\r\n"
                                         "key = value with = sign\r\n"
                                         "[.Memo1_Lines]\r\n"
                                         "Count=1\r\n"
                                         "Item0=icy-name:old\r\n"
                                         "[After]\r\n"
                                         "x=1\r\n");
    QRect place;
    {
      WindowRun run(path);
      run.Show();
      // Of two lines with the same key the later is read, and it is also the one rewritten: the
      // expected file keeps 8000 in the first and has 9000 in the second.
      QCOMPARE(run.C().PortLabel->text(), "8002");
      run.C().PortLabel->setText("9000");
      run.C().Memo1->setPlainText("icy-name:new\n");
      place = run.Form().normalGeometry();
      QVERIFY(run.CloseAndWrite().has_value());
    }
    const ScreenMetrics screen = Screen();
    const std::string suffix = Suffix(screen.width, screen.height);
    const std::string expected =
        "[Settings]\r\n"
        "Theme=dark\r\n"
        "PortLabel_Text=8000\r\n"
        "PortLabel_Text=9000\r\n"
        "a line without equals\r\n"
        "FormVersion=0\r\n"
        "ShowCmd=1\r\n"
        "Flags=0\r\n"
        "PixelsPerInch=" +
        std::to_string(screen.pixelsPerInch) + "\r\nMinMaxPos" + suffix +
        "=-1,-1,-1,-1\r\n"
        "MinMaxPos=-1,-1,-1,-1\r\n"
        "NormPos" +
        suffix + "=" + PositionText(place) + "\r\nNormPos=" + PositionText(place) +
        "\r\n"
        "Visible=0\r\n"
        "AutoAdd_Checked=False\r\n"
        "URLLabel_Text=127.0.0.1\r\n"
        "PasswordLabel_Text=vexmuldor\r\n"
        "SendFileName_Checked=True\r\n"
        "Loop_Checked=False\r\n"
        "CantRepeat_Checked=False\r\n"
        "Kalba_Text=lithuanian\r\n"
        "Trukme_Text=100\r\n"
        "\r\n"
        "[Mine]\r\n"
        "key=value with = sign\r\n"
        "\r\n"
        "[After]\r\n"
        "x=1\r\n"
        "\r\n"
        "[.Memo1_Lines]\r\n"
        "Count=1\r\n"
        "Item0=icy-name:new\r\n"
        "\r\n";
    QCOMPARE(ReadFile(path), expected);
  }

  void malformedIntegerShowsTheBoxAndStopsTheApplying_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::newRow("FormVersion") << "FormVersion"
                                 << "abc";
    QTest::newRow("Flags") << "Flags"
                           << "1.5";
    QTest::newRow("PixelsPerInch") << "PixelsPerInch"
                                   << "96dpi";
    QTest::newRow("ShowCmd") << "ShowCmd"
                             << "abc";
  }

  // The placement keys are applied before the controls, so one bad number there leaves the window
  // unmaximised and the language and loop fields at their built-in values, although the file sets
  // all three.
  void malformedIntegerShowsTheBoxAndStopsTheApplying() {
    QFETCH(QString, key);
    QFETCH(QString, value);
    // ShowCmd=3 would maximise the window and the later keys change the controls; a key given
    // twice is read from its later line. PixelsPerInch is read only with a position stored.
    const std::string path =
        dir_->Write("Tilpaxo.ini", "[Settings]\r\nShowCmd=3\r\nNormPos=10,10,700,600\r\n" + S(key) +
                                       "=" + S(value) +
                                       "\r\n"
                                       "Kalba_Text=en\r\n"
                                       "Loop_Checked=True\r\n");
    WindowRun run(path);
    run.Show();
    // One box and not more, because the applying ends at the first malformed number.
    QCOMPARE(run.Boxes().size(), 1u);
    const SeenBox& box = run.Boxes().front();
    QCOMPARE(box.text, "'" + value + "' is not a valid integer value.");
    QCOMPARE(box.title, ApplicationTitle());
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.buttons, 1);
    // The state is looked at only once the window is really on screen; an earlier look could find
    // it not maximised merely because it had not been shown yet.
    QVERIFY(QTest::qWaitForWindowExposed(&run.Form()));
    QVERIFY(!run.Form().isMaximized());
    QCOMPARE(run.C().Kalba->text(), "lithuanian");
    QVERIFY(!run.C().Loop->isChecked());
  }

  void pixelsPerInchDecidesOverPlaceAndSize_data() {
    QTest::addColumn<int>("dpiOffset");
    QTest::addColumn<bool>("placed");
    QTest::newRow("this screen's") << 0 << true;
    QTest::newRow("another") << 24 << false;
  }

  // A resolution other than this screen's discards the stored rectangle as a whole, place and
  // size, but not the rest of the file.
  void pixelsPerInchDecidesOverPlaceAndSize() {
    QFETCH(int, dpiOffset);
    QFETCH(bool, placed);
    const QRect builtIn = BuiltInPlace();
    // Differs from the built-in rectangle in its corner and in its size, so the last comparison
    // tells which of the two was used.
    const QRect stored(builtIn.left() + 40, builtIn.top() + 30, builtIn.width() + 50,
                       builtIn.height() + 20);
    const std::string path = dir_->Write(
        "Tilpaxo.ini",
        "[Settings]\r\nPixelsPerInch=" + std::to_string(Screen().pixelsPerInch + dpiOffset) +
            "\r\nNormPos=" + PositionText(stored) + "\r\nShowCmd=3\r\nKalba_Text=en\r\n");
    WindowRun run(path);
    run.Show();
    QVERIFY(run.Boxes().empty());
    // The state and the controls come back either way.
    QTRY_VERIFY(run.Form().isMaximized());
    QCOMPARE(run.C().Kalba->text(), "en");
    // Asked of the normal geometry because the window is maximised by now and its current geometry
    // is that of the maximised state.
    QCOMPARE(run.Form().normalGeometry(), placed ? stored : builtIn);
  }

  void normalPlaceIsKeptPerScreenSize_data() {
    QTest::addColumn<bool>("thisScreen");  // the file has a key for this screen's size
    QTest::newRow("this screen's size") << true;
    QTest::newRow("another size only") << false;
  }

  // A NormPos key that carries this screen's size goes before the plain one; with only a key for
  // another size, the plain one is used.
  void normalPlaceIsKeptPerScreenSize() {
    QFETCH(bool, thisScreen);
    const ScreenMetrics screen = Screen();
    const QRect builtIn = BuiltInPlace();
    // The two rectangles are moved by different amounts, so the window's place shows which key was
    // read.
    const QRect forThisSize = builtIn.translated(30, 20);
    const QRect plain = builtIn.translated(60, 10);
    // For the second row the size is made up to differ from this screen's: on an 800x800 screen
    // the key would be "NormPos(1024x832)".
    const std::string sized = thisScreen ? Suffix(screen.width, screen.height)
                                         : Suffix(screen.width + 224, screen.height + 32);
    const std::string path = dir_->Write(
        "Tilpaxo.ini", "[Settings]\r\nNormPos" + sized + "=" + PositionText(forThisSize) +
                           "\r\nNormPos=" + PositionText(plain) + "\r\n");
    {
      WindowRun run(path);
      run.Show();
      QCOMPARE(run.Form().geometry(), thisScreen ? forThisSize : plain);
      QVERIFY(run.CloseAndWrite().has_value());
    }
    // Written under this screen's size and plainly; another size's key stays as it was.
    const std::string file = ReadFile(path);
    // Whichever rectangle the window took is the one it writes, under both keys.
    const std::string now = PositionText(thisScreen ? forThisSize : plain);
    QVERIFY(file.find("NormPos" + Suffix(screen.width, screen.height) + "=" + now + "\r\n") !=
            std::string::npos);
    QVERIFY(file.find("\r\nNormPos=" + now + "\r\n") != std::string::npos);
    if (!thisScreen) {
      QVERIFY(file.find("NormPos" + sized + "=" + PositionText(forThisSize) + "\r\n") !=
              std::string::npos);
    }
  }

  // Only the corner of a place outside the screen is given up; the stored size is still used, as
  // the ten extra pixels each way show.
  void aPlaceOnNoScreenKeepsTheBuiltInPlace() {
    // The shown window's place is needed here, as it is compared with a shown window that a frame
    // may have moved too.
    const QRect builtIn = ShownBuiltInPlace();
    const QRect far(20000, 20000, builtIn.width() + 10, builtIn.height() + 10);
    const std::string path =
        dir_->Write("Tilpaxo.ini", "[Settings]\r\nNormPos=" + PositionText(far) + "\r\n");
    WindowRun run(path);
    run.Show();
    QCOMPARE(run.Form().geometry(), QRect(builtIn.topLeft(), far.size()));
  }

  void showCmdStates_data() {
    QTest::addColumn<QString>("showCmd");
    QTest::addColumn<QString>("state");  // the window's, and what the next close writes
    // These all start a normal window, even the empty value, which counts as no number given and
    // brings up no error box. The close then writes 1, so a stored 9 does not survive the run.
    for (const char* value : {"1", "5", "9", "0", "4", "-1", ""})
      QTest::newRow(value) << value << "1";
    // Three values mean minimised, and all of them are written back as 2.
    for (const char* value : {"2", "6", "7"}) QTest::newRow(value) << value << "2";
    QTest::newRow("3") << "3"
                       << "3";
  }

  void showCmdStates() {
    QFETCH(QString, showCmd);
    QFETCH(QString, state);
    const std::string path =
        dir_->Write("Tilpaxo.ini", "[Settings]\r\nShowCmd=" + S(showCmd) + "\r\n");
    {
      WindowRun run(path);
      run.Show();
      QVERIFY(run.Boxes().empty());
      // No tray here: minimised is a plain minimise, the window stays reachable.
      QVERIFY(!run.Form().Tray()->WindowInTray());
      QVERIFY(run.Form().isVisible());
      // Polled, because the window system may report a change of state only some time after the
      // showing.
      QTRY_COMPARE(run.Form().isMinimized(), state == "2");
      QTRY_COMPARE(run.Form().isMaximized(), state == "3");
      QVERIFY(run.CloseAndWrite().has_value());
    }
    QVERIFY(ReadFile(path).find("\r\nShowCmd=" + S(state) + "\r\n") != std::string::npos);
  }

  // A window that goes without being asked to close still has its settings written, but with
  // Visible=1, where an accepted close request leaves Visible=0.
  void aWindowGoneWithoutACloseRequestWritesVisibleOne() {
    const std::string path = *dir_ / "Tilpaxo.ini";
    {
      WindowRun run(path);
      run.Show();
      run.C().Kalba->setText("en");
      QVERIFY(run.GoAndWrite().has_value());
    }
    const std::string file = ReadFile(path);
    QVERIFY(file.find("\r\nVisible=1\r\n") != std::string::npos);
    QVERIFY(file.find("\r\nKalba_Text=en\r\n") != std::string::npos);
  }

 private:
  std::unique_ptr<TempDir> dir_;
};

}  // namespace tilpaxo

QTEST_MAIN(tilpaxo::SettingsWindowTest)
#include "settings_window_test.moc"
