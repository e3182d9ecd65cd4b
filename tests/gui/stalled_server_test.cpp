// A server that takes the login and then stops reading: frame writes never wait for it, so the
// window keeps painting, and STOP or the close box end the run at once, long before the write
// limit would call the server lost.
#include <QApplication>
#include <QTest>
#include <chrono>
#include <memory>

#include "event_counter.h"
#include "frame_sink.h"
#include "gui/tform1.h"
#include "loopback_ports.h"
#include "nsv_fixture.h"
#include "temp_dir.h"

namespace tilpaxo {

using testing::EventCounter;
using testing::TempDir;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kStopLine = "disconnected from server, my master :)";
// Far longer than the test: a write that waited for the server would hold everything up.
constexpr int kWriteLimitMs = 120000;

double MsSince(Clock::time_point then) {
  return std::chrono::duration<double, std::milli>(Clock::now() - then).count();
}

}  // namespace

class StalledServerTest : public QObject {
  Q_OBJECT

 private slots:
  void stalledServerLeavesTheWindowAnswering_data() {
    QTest::addColumn<bool>("closeBox");
    QTest::newRow("STOP") << false;
    QTest::newRow("close box") << true;
  }
  void stalledServerLeavesTheWindowAnswering() {
    QFETCH(bool, closeBox);
    TempDir dir;
    LinkTimings timings;
    timings.writeStallLimitMs = kWriteLimitMs;
    auto form = std::make_unique<TForm1>(timings);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));

    const int port = testing::FreePortPair();
    QVERIFY(port > 0);
    const int listener = testing::ListenOn(port + 1);
    QVERIFY(listener >= 0);
    testing::FrameSink sink(listener, testing::FrameSink::AfterLogin::StopReading);
    // Frames of half a megabyte: the socket's buffers are full after a few of them.
    const std::string clip = dir.PathOf("clip.nsv");
    testing::WriteNsvFile(clip, {.frameCount = 60, .videoBytes = 500000});
    form->QueueAppend(clip);
    form->SetEditText(EditField::URLLabel, "127.0.0.1");
    form->SetEditText(EditField::PortLabel, std::to_string(port));
    form->Controls().SendFileName->setChecked(false);

    QLabel* state = form->Status()->StateLabel();
    QLabel* progress = form->Status()->ProgressLabel();
    EventCounter paints(QEvent::Paint, {state});
    QString lastProgress;
    Clock::time_point progressSince = Clock::now();
    int paintsAsked = -1;
    bool repainted = false;
    Clock::time_point actedAt{};
    double stopTookMs = -1;
    QTimer during;
    during.setInterval(50);
    connect(&during, &QTimer::timeout, this, [&] {
      if (paintsAsked < 0) {
        // Waits until the frame count has stood still for a second: the server takes nothing.
        form->Status()->Refresh();
        if (progress->text() != lastProgress) {
          lastProgress = progress->text();
          progressSince = Clock::now();
          return;
        }
        if (sink.Logins() != 1 || MsSince(progressSince) < 1000) return;
        paintsAsked = paints.Count();
        state->update();
        return;
      }
      if (paints.Count() <= paintsAsked) return;
      repainted = true;
      during.stop();
      actedAt = Clock::now();
      if (closeBox) {
        form->windowHandle()->close();  // what the window manager's close box sends
        return;
      }
      form->Menu().smth1->popup(form->mapToGlobal(QPoint(40, 0)));
      QTest::keyClick(form->Menu().smth1, Qt::Key_T);  // "STOP s&treaming"
      stopTookMs = MsSince(actedAt);
      QCoreApplication::exit(0);
    });
    during.start();
    QTimer::singleShot(0, form.get(), [&] { form->Menu().LetsStream1->trigger(); });
    QTimer::singleShot(60000, [] { QCoreApplication::exit(2); });
    QCOMPARE(QApplication::exec(), 0);
    const double endedAfterMs = closeBox ? MsSince(actedAt) : stopTookMs;
    qInfo("stream stalled; %s acted after %.1f ms", closeBox ? "close box" : "STOP", endedAfterMs);

    QVERIFY(repainted);
    QVERIFY2(endedAfterMs < 1000, qPrintable(QString("ended %1 ms after").arg(endedAfterMs)));
    QStringList messages;
    for (const QString& line : form->Controls().Info->toPlainText().split('\n')) {
      messages << line.section(' ', 1);
    }
    QCOMPARE(messages.count(kStopLine), 1);
    QCOMPARE(messages.count("Lost connection to server"), 0);
    QVERIFY(!form->IsTimerEnabled(WindowTimer::StreamTimer));
    QCOMPARE(form->isVisible(), !closeBox);
    sink.Stop();
  }
};

}  // namespace tilpaxo

QTEST_MAIN(tilpaxo::StalledServerTest)
#include "stalled_server_test.moc"
