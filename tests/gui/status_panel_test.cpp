// The status bar as the numbers run: every part shows its whole text, a new number is drawn
// without laying the bar out again while it fits, and the parts keep their places.
#include <QApplication>
#include <QMainWindow>
#include <QTest>
#include <algorithm>
#include <vector>

#include "event_counter.h"
#include "gui/status_panel.h"

namespace tilpaxo {

using testing::EventCounter;

namespace {

std::vector<QLabel*> Parts(StatusPanel* bar) {
  return {bar->StateLabel(),   bar->ProgressLabel(), bar->PositionLabel(),
          bar->BitRateLabel(), bar->BehindLabel(),   bar->ReconnectsLabel()};
}

bool ShowsWholeText(QLabel* label) {
  return !label->isVisible() || label->width() >= label->sizeHint().width();
}

}  // namespace

class StatusPanelTest : public QObject {
  Q_OBJECT

 private slots:
  void numbersRunWithoutRelayoutAndWithoutClipping() {
    StationStatus status;
    status.state = StationState::OnTheAir;
    status.frameTimeUs = 33333;
    status.fileOpen = true;
    status.fileSize = 1000000;
    QMainWindow window;
    auto* bar = new StatusPanel(&window, [&status] { return status; });
    window.setStatusBar(bar);
    window.resize(800, 400);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // Frames, bytes and the file's place as a stream goes on: the texts change at every reading.
    const auto run = [&](uint64_t frames) {
      status.frames = frames;
      status.bytes = frames * 1600;
      status.fileFrames = frames;
      status.fileBytesRead = std::min<uint64_t>(frames * 1600 + 1, status.fileSize);
      status.behindMs = static_cast<int64_t>(frames % 7);
      bar->Refresh();
      QCoreApplication::processEvents();
    };
    run(10);
    run(20);
    const int progressLeft = bar->ProgressLabel()->x();
    const int reconnectsLeft = bar->ReconnectsLabel()->x();

    // The requests for a new layout pass that reach the bar.
    EventCounter requests(QEvent::LayoutRequest, {bar});
    for (uint64_t frames = 21; frames < 60; ++frames) {
      run(frames);
      for (QLabel* part : Parts(bar)) QVERIFY2(ShowsWholeText(part), qPrintable(part->text()));
    }
    QCOMPARE(requests.Count(), 0);  // two digits all along: the same widths fit
    QCOMPARE(bar->ProgressLabel()->x(), progressLeft);
    QCOMPARE(bar->ReconnectsLabel()->x(), reconnectsLeft);

    // Longer numbers widen their parts, once.
    run(123456);
    QTRY_VERIFY(requests.Count() > 0);
    for (QLabel* part : Parts(bar)) QVERIFY2(ShowsWholeText(part), qPrintable(part->text()));
    // Shorter ones keep the width, so the parts beside them do not move back and forth.
    const int widened = bar->ProgressLabel()->width();
    run(30);
    QCOMPARE(bar->ProgressLabel()->width(), widened);

    // A bigger font fits every part afresh.
    QFont big = bar->font();
    big.setPointSize(big.pointSize() * 2);
    bar->setFont(big);
    QCoreApplication::processEvents();
    for (QLabel* part : Parts(bar)) QVERIFY2(ShowsWholeText(part), qPrintable(part->text()));
    QCOMPARE(bar->ProgressLabel()->height(), bar->ProgressLabel()->sizeHint().height());
  }
};

}  // namespace tilpaxo

QTEST_MAIN(tilpaxo::StatusPanelTest)
#include "status_panel_test.moc"
