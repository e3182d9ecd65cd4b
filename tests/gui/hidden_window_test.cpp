// What the window does while nobody sees it: the status bar stops reading the station while the
// window is hidden or minimised, and reads it afresh the moment the window is back; the log pane
// takes the lines logged meanwhile when the window comes back, and then holds exactly what it
// would have held had the window been shown all along.
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <filesystem>
#include <functional>
#include <vector>

#include "gui/tform1.h"
#include "temp_dir.h"

namespace tilpaxo {

class HiddenWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { std::filesystem::current_path(dir_.Path()); }

  void statusBarReadsOnlyWhileTheWindowIsOnTheScreen() {
    TForm1 form;
    StatusPanel* status = form.Status();
    QVERIFY(!status->Refreshing());  // built, never shown
    QVERIFY(status->StateLabel()->text().isEmpty());

    struct Step {
      const char* what;
      std::function<void()> act;
      bool refreshing;
    };
    const std::vector<Step> steps{
        {"shown", [&] { form.show(); }, true},
        {"hidden", [&] { form.hide(); }, false},
        {"shown again", [&] { form.show(); }, true},
        {"minimised", [&] { form.showMinimized(); }, false},
        {"restored", [&] { form.showNormal(); }, true},
        {"minimised, then hidden", [&] { form.showMinimized(), form.hide(); }, false},
        {"shown minimised", [&] { form.show(); }, false},
        {"restored from there", [&] { form.showNormal(); }, true},
    };
    for (const Step& step : steps) {
      // The label is cleared so that a reading at the step shows itself.
      status->StateLabel()->clear();
      step.act();
      QVERIFY2(status->Refreshing() == step.refreshing, step.what);
      // Back on the screen: read at once, not half a second later.
      QVERIFY2(status->StateLabel()->text() == (step.refreshing ? "Stopped" : ""), step.what);
    }
  }

  void logPaneComesBackAsIfShownAllAlong_data() {
    QTest::addColumn<int>("shownBefore");
    QTest::addColumn<int>("whileHidden");
    QTest::newRow("a few while hidden") << 5 << 3;
    QTest::newRow("none before") << 0 << 4;
    QTest::newRow("none while hidden") << 5 << 0;
    QTest::newRow("the cap reached while hidden") << kLogPaneLines - 2 << 5;
    QTest::newRow("more while hidden than the pane keeps") << 5 << kLogPaneLines + 7;
  }
  void logPaneComesBackAsIfShownAllAlong() {
    QFETCH(int, shownBefore);
    QFETCH(int, whileHidden);
    // The same lines straight into a pane of the same kind, as a shown window would have had them.
    QPlainTextEdit reference;
    reference.setMaximumBlockCount(kLogPaneLines);
    TForm1 form;
    QPlainTextEdit* pane = form.Controls().Info;
    int number = 0;
    const auto log = [&](int count) {
      for (int i = 0; i < count; ++i, ++number) {
        // Empty lines and lines of two lines too: each must stay the blocks it was.
        const std::string line = number % 97 == 0   ? std::string()
                                 : number % 89 == 0 ? "two\nlines " + std::to_string(number)
                                                    : "line " + std::to_string(number);
        form.AppendLogLine(line);
        reference.appendPlainText(QString::fromStdString(line));
      }
    };
    form.show();
    log(shownBefore);
    form.hide();
    const QString beforeHiding = pane->toPlainText();
    log(whileHidden);
    QCOMPARE(pane->toPlainText(), beforeHiding);  // nobody sees it, so nothing is laid out
    form.show();
    QCOMPARE(pane->blockCount(), reference.blockCount());
    QCOMPARE(pane->toPlainText(), reference.toPlainText());
    log(2);  // and on as before
    QCOMPARE(pane->toPlainText(), reference.toPlainText());
    QVERIFY(pane->blockCount() <= kLogPaneLines);
  }

 private:
  testing::TempDir dir_;
};

}  // namespace tilpaxo

QTEST_MAIN(tilpaxo::HiddenWindowTest)
#include "hidden_window_test.moc"
