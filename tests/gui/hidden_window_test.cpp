// What the window does while nobody sees it: the status bar stops reading the station while the
// window is hidden or minimised, and reads it afresh the moment the window is back.
#include <QApplication>
#include <QLabel>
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

 private:
  testing::TempDir dir_;
};

}  // namespace tilpaxo

QTEST_MAIN(tilpaxo::HiddenWindowTest)
#include "hidden_window_test.moc"
