// A start waits for a server that never answers: the window keeps painting and answering, STOP
// and the close box end the wait at once, and the program ends promptly.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QApplication>
#include <QTest>
#include <chrono>
#include <memory>
#include <vector>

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
// Far longer than any test may take: a wait that is not abandoned shows at once.
constexpr int kServerWaitMs = 120000;

double MsSince(Clock::time_point then) {
  return std::chrono::duration<double, std::milli>(Clock::now() - then).count();
}

// A connect that is under way, left so by a listener that is not accepting.
int StartConnect(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0) connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  return fd;
}

}  // namespace

class PumpedWaitTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    dir_ = std::make_unique<TempDir>();
    LinkTimings timings;
    timings.connectLimitMs = kServerWaitMs;
    timings.replyLimitMs = kServerWaitMs;
    form_ = std::make_unique<TForm1>(timings);
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  }

  void cleanup() {
    form_.reset();
    for (const int fd : sockets_) close(fd);
    sockets_.clear();
    dir_.reset();
  }

  void aWaitingStartKeepsTheWindowAliveAndEndsOnRequest_data() {
    QTest::addColumn<bool>("accepting");
    QTest::addColumn<bool>("closeBox");
    // A listener that never answers the login, and one whose connect never completes.
    QTest::newRow("login unanswered, STOP") << true << false;
    QTest::newRow("login unanswered, close box") << true << true;
    QTest::newRow("connect pending, STOP") << false << false;
    QTest::newRow("connect pending, close box") << false << true;
  }
  void aWaitingStartKeepsTheWindowAliveAndEndsOnRequest() {
    QFETCH(bool, accepting);
    QFETCH(bool, closeBox);
    const int port = testing::FreePortPair();
    QVERIFY(port > 0);
    QVERIFY(ServeNothingOn(port + 1, accepting));
    const std::string clip = dir_->PathOf("clip.nsv");
    testing::WriteNsvFile(clip, {});
    form_->QueueAppend(clip);
    form_->SetEditText(EditField::URLLabel, "127.0.0.1");
    form_->SetEditText(EditField::PortLabel, std::to_string(port));
    form_->Controls().SendFileName->setChecked(false);

    // While the start waits: the status bar reads "Connecting..." from its own timer, then a
    // repaint asked of it arrives; then the operator acts.
    QLabel* state = form_->Status()->StateLabel();
    EventCounter paints(QEvent::Paint, {state});
    int paintsAsked = -1;
    bool repainted = false;
    Clock::time_point actedAt{};
    QTimer during;
    during.setInterval(50);
    connect(&during, &QTimer::timeout, this, [&] {
      if (state->text() != "Connecting...") return;
      if (paintsAsked < 0) {
        paintsAsked = paints.Count();
        state->update();
        return;
      }
      if (paints.Count() <= paintsAsked) return;
      repainted = true;
      during.stop();
      actedAt = Clock::now();
      if (closeBox) {
        form_->windowHandle()->close();  // what the window manager's close box sends
      } else {
        form_->Menu().smth1->popup(form_->mapToGlobal(QPoint(40, 0)));
        QTest::keyClick(form_->Menu().smth1, Qt::Key_T);  // "STOP s&treaming"
      }
    });
    during.start();

    if (closeBox) {
      // As the program runs: the window's event loop ends when the program does.
      QTimer::singleShot(0, form_.get(), [&] { form_->Menu().LetsStream1->trigger(); });
      QTimer::singleShot(30000, [] { QCoreApplication::exit(2); });
      QCOMPARE(QApplication::exec(), 0);
    } else {
      form_->Menu().LetsStream1->trigger();
    }
    const double endedAfterMs = MsSince(actedAt);

    QVERIFY(repainted);
    QVERIFY2(endedAfterMs < 5000, qPrintable(QString("ended %1 ms after").arg(endedAfterMs)));
    const QString log = form_->Controls().Info->toPlainText();
    // The stop line, once; the abandoned login then says that it failed.
    QStringList messages;
    for (const QString& line : log.split('\n')) messages << line.section(' ', 1);
    QCOMPARE(messages.count(kStopLine), 1);
    QCOMPARE(messages.mid(messages.size() - 2), (QStringList{kStopLine, "SNAFU"}));
    // Which wait it was: "connecting..." follows a connect that completed.
    QCOMPARE(log.contains(" connecting...\n"), accepting);
    QVERIFY(!form_->IsTimerEnabled(WindowTimer::StreamTimer));
    QCOMPARE(form_->isVisible(), !closeBox);
    if (!closeBox) {
      form_->Status()->Refresh();
      QCOMPARE(state->text(), QString("Stopped"));
    }
    // A connect left waiting is not waited for when the window goes.
    const Clock::time_point closing = Clock::now();
    form_.reset();
    QVERIFY2(MsSince(closing) < 5000, qPrintable(QString("%1 ms").arg(MsSince(closing))));
  }

 private:
  // A source port that never answers: a listener that takes the connection and never replies, or
  // one whose queue of connections is full, so a new connect stays under way.
  bool ServeNothingOn(int port, bool accepting) {
    const int listener = testing::ListenOn(port, accepting ? 4 : 0);
    if (listener < 0) return false;
    sockets_.push_back(listener);
    if (!accepting) {
      for (int i = 0; i < 2; ++i) sockets_.push_back(StartConnect(port));
      QTest::qWait(100);  // the queue fills
    }
    return true;
  }

  std::unique_ptr<TempDir> dir_;
  std::unique_ptr<TForm1> form_;
  std::vector<int> sockets_;
};

}  // namespace tilpaxo

QTEST_MAIN(tilpaxo::PumpedWaitTest)
#include "pumped_wait_test.moc"
