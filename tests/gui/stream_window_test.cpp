// The window on the air: streaming chosen from its menu against a real icecast2, the pace kept
// while a modal window is open, and STOP and the close box during a stream.
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "gui/tform1.h"
#include "icecast_server.h"
#include "icecast_status.h"
#include "loopback.h"
#include "loopback_ports.h"
#include "modal_answerer.h"
#include "nsv_fixture.h"
#include "temp_dir.h"

namespace tilpaxo {

using testing::ChooseInFileDialog;
using testing::IcecastServer;
using testing::ModalAnswerer;
using testing::NsvFile;
using testing::NsvFileSpec;
using testing::PressOk;
using testing::SeenBox;
using testing::StreamListener;
using testing::TempDir;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kPassword = "w1ndowPw";
constexpr int kFramesPerSecond = 30;
constexpr const char* kStopLine = "disconnected from server, my master :)";

QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

// The log pane's messages, each without the time of day before its first blank.
QStringList LogMessages(const TForm1& form) {
  QStringList messages;
  for (const QString& line : form.Controls().Info->toPlainText().split('\n', Qt::SkipEmptyParts)) {
    messages << line.mid(line.indexOf(' ') + 1);
  }
  return messages;
}

// The number that leads a status text ("412 frames, 0:00:13", "247 kbit/s").
long Leading(const QLabel* label) {
  return label->text().section(' ', 0, 0).toLong();
}

// The status bar's position, read now: "0:04 / 0:12" gives 4 and 12 seconds.
std::pair<int, int> Position(const TForm1& form) {
  form.Status()->Refresh();
  static const QRegularExpression pattern("^0:(\\d\\d) / 0:(\\d\\d)$");
  const QRegularExpressionMatch match = pattern.match(form.Status()->PositionLabel()->text());
  if (!match.hasMatch()) return {-1, -1};
  return {match.captured(1).toInt(), match.captured(2).toInt()};
}

// Chooses `item` in `menu` as an operator does: the menu opens, the item's access letter is typed.
void Choose(QMenu* menu, QWidget* near, Qt::Key accessLetter) {
  menu->popup(near->mapToGlobal(QPoint(40, 0)));
  QTest::keyClick(menu, accessLetter);
}

}  // namespace

class StreamWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    std::string why;
    QVERIFY2(server_.Start(why), why.c_str());
  }

  void init() {
    dir_ = std::make_unique<TempDir>();
    form_ = std::make_unique<TForm1>();
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    form_->SetEditText(EditField::URLLabel, "127.0.0.1");
    form_->SetEditText(EditField::PortLabel, std::to_string(server_.Port()));
    form_->SetEditText(EditField::PasswordLabel, kPassword);
  }

  void cleanup() {
    listener_.reset();
    form_.reset();
    dir_.reset();
    // A window closed by its close box asks the application to quit; with no loop running, that
    // would make every later modal dialog return at once. One short loop takes it.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
  }

  // Two files queued, "Let's stream" chosen from the menu: the listener gets an exact run of
  // their frames, the log pane the run's lines, the status bar its frames and bit rate.
  void letsStreamSendsTheQueueToTheListenersAndLogsIt() {
    const std::string alpha = dir_->PathOf("alpha.nsv");
    const std::string bravo = dir_->PathOf("bravo.nsv");
    NsvFile both = WriteClip(alpha, 60, 1);
    const NsvFile second = WriteClip(bravo, 60, 2);
    both.frames.insert(both.frames.end(), second.frames.begin(), second.frames.end());
    form_->QueueAppend(alpha);
    form_->QueueAppend(bravo);

    Choose(form_->Menu().smth1, form_.get(), Qt::Key_S);
    // No title before the login, so no refused one: nothing to report.
    QLabel* reason = form_->Status()->ReasonLabel();
    QCOMPARE(reason->text(), QString());
    QVERIFY(Listen());
    QTRY_COMPARE_WITH_TIMEOUT(form_->Status()->StateLabel()->text(), QString("On the air"), 5000);
    // About 30 frames of some 1,030 bytes a second: near 250 kbit/s. Read about once a second, so
    // one reading may catch a frame more or less.
    QTRY_VERIFY_WITH_TIMEOUT(Leading(form_->Status()->BitRateLabel()) >= 150 &&
                                 Leading(form_->Status()->BitRateLabel()) <= 450,
                             5000);
    QVERIFY(Leading(form_->Status()->ProgressLabel()) > 0);

    QTRY_VERIFY_WITH_TIMEOUT(LogMessages(*form_).contains(Q(bravo + " done")), 15000);
    QCOMPARE(reason->text(), QString());
    form_->Menu().STOPstreaming1->trigger();
    QCOMPARE(LogMessages(*form_),
             (QStringList{"Frametime usec: 33333", "connecting...", "password sent", "headers sent",
                          "connected to server, preparing to stream...", "title sent",
                          Q(alpha + " done"), Q("trying to open " + bravo), Q("opened " + bravo),
                          "title sent", Q(bravo + " done"), kStopLine}));
    form_->Status()->Refresh();
    QCOMPARE(Leading(form_->Status()->ProgressLabel()), 120L);

    QTRY_VERIFY_WITH_TIMEOUT(listener_->Ended(), 5000);
    const std::vector<uint8_t> sent = both.Concatenation();
    const std::vector<uint8_t> body = listener_->Body();
    QVERIFY2(body.size() > sent.size() / 2, qPrintable(QString::number(body.size())));
    QVERIFY2(testing::LocateRun(sent, body) >= 0, "the listener got no run of the bytes sent");
  }

  // A mount typed into the Server field, with the server's one port in Port: the window logs in
  // on icecast2's own protocol, the listener of that mount gets the file, the mount its title.
  void aMountTypedIntoServerStreamsToThatMount() {
    const std::string clip = dir_->PathOf("mounted.nsv");
    const NsvFile file = WriteClip(clip, 3 * kFramesPerSecond, 7);
    form_->QueueAppend(clip);
    LabelledEdit* server = form_->Controls().URLLabel;
    server->clear();
    QTest::keyClicks(server, "127.0.0.1/win.nsv");
    form_->SetEditText(EditField::PortLabel, std::to_string(server_.StockPort()));

    Choose(form_->Menu().smth1, form_.get(), Qt::Key_S);
    QVERIFY(Listen("/win.nsv", server_.StockPort()));
    QTRY_COMPARE_WITH_TIMEOUT(form_->Status()->StateLabel()->text(), QString("On the air"), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(
        Q(testing::MountTitleOf(server_.StockPort(), "/win.nsv").value_or("<none>")),
        QString("mounted"), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(LogMessages(*form_).contains(Q(clip + " done")), 10000);
    QCOMPARE(form_->Status()->ReasonLabel()->text(), QString());
    form_->Menu().STOPstreaming1->trigger();
    QCOMPARE(LogMessages(*form_),
             (QStringList{"Frametime usec: 33333", "connecting...", "password sent", "headers sent",
                          "connected to server, preparing to stream...", "title sent",
                          Q(clip + " done"), kStopLine}));
    // The field keeps the text as typed.
    QCOMPARE(form_->EditText(EditField::URLLabel), std::string("127.0.0.1/win.nsv"));

    QTRY_VERIFY_WITH_TIMEOUT(listener_->Ended(), 5000);
    const std::vector<uint8_t> sent = file.Concatenation();
    const std::vector<uint8_t> body = listener_->Body();
    QVERIFY2(body.size() > sent.size() / 2, qPrintable(QString::number(body.size())));
    QVERIFY2(testing::LocateRun(sent, body) >= 0, "the listener got no run of the bytes sent");
  }

  // A modal window runs its own event loop: the stream's ticks must go on inside it.
  void theStreamKeepsItsPaceWhileAModalWindowIsOpen_data() {
    QTest::addColumn<QString>("modal");
    QTest::newRow("About") << "About";
    QTest::newRow("hmm message") << "hmm";
  }
  void theStreamKeepsItsPaceWhileAModalWindowIsOpen() {
    QFETCH(QString, modal);
    const std::string clip = dir_->PathOf("long.nsv");
    const NsvFile file = WriteClip(clip, 12 * kFramesPerSecond, 3);
    const double bytesPerMs = static_cast<double>(file.Concatenation().size()) / (12 * 1000.0);
    form_->QueueAppend(clip);
    form_->Menu().LetsStream1->trigger();
    QVERIFY(Listen());
    // Settled: the burst a listener gets on joining is behind us.
    QTest::qWait(1500);

    constexpr auto kOpenFor = std::chrono::milliseconds(3000);
    Clock::time_point openedAt{};
    size_t bytesAtOpen = 0;
    long framesAtOpen = 0;
    std::vector<SeenBox> boxes;
    ModalAnswerer answer([&](QWidget* shown) {
      if (openedAt == Clock::time_point{}) {
        openedAt = Clock::now();
        bytesAtOpen = listener_->Body().size();
        form_->Status()->Refresh();
        framesAtOpen = Leading(form_->Status()->ProgressLabel());
      }
      if (Clock::now() - openedAt < kOpenFor) return false;
      if (shown == form_->ApieForma()) {
        form_->ApieForma()->reject();
        return true;
      }
      return PressOk(shown, boxes);
    });
    (modal == "About" ? form_->Menu().About1 : form_->Menu().hmm1)->trigger();
    const double openMs =
        std::chrono::duration<double, std::milli>(Clock::now() - openedAt).count();
    form_->Status()->Refresh();
    const long framesWhileOpen = Leading(form_->Status()->ProgressLabel()) - framesAtOpen;
    const double bytesWhileOpen = static_cast<double>(listener_->Body().size() - bytesAtOpen);
    form_->Menu().STOPstreaming1->trigger();

    QCOMPARE(answer.Answered(), 1);
    QCOMPARE(boxes.size(), size_t{modal == "About" ? 0u : 1u});
    // Sent by the window and received by the listener while the modal was open, against the
    // clip's rate; a stalled tick would show as far less.
    const double dueFrames = openMs * kFramesPerSecond / 1000.0;
    QVERIFY2(static_cast<double>(framesWhileOpen) >= 0.8 * dueFrames,
             qPrintable(QString("%1 frames sent in %2 ms").arg(framesWhileOpen).arg(openMs)));
    QVERIFY2(bytesWhileOpen >= 0.6 * bytesPerMs * openMs,
             qPrintable(QString("%1 bytes received in %2 ms").arg(bytesWhileOpen).arg(openMs)));
  }

  // Both end the run with the stop line; the listener sees the stream end.
  void stopAndTheCloseBoxDuringAStreamStopIt_data() {
    QTest::addColumn<bool>("closeBox");
    QTest::newRow("STOP streaming") << false;
    QTest::newRow("close box") << true;
  }
  void stopAndTheCloseBoxDuringAStreamStopIt() {
    QFETCH(bool, closeBox);
    const std::string clip = dir_->PathOf("clip.nsv");
    WriteClip(clip, 10 * kFramesPerSecond, 4);
    form_->QueueAppend(clip);
    form_->Menu().LetsStream1->trigger();
    QVERIFY(Listen());
    QTRY_VERIFY_WITH_TIMEOUT(listener_->Body().size() > 0, 5000);

    if (closeBox) {
      // What the window manager's close box sends.
      form_->windowHandle()->close();
      QTRY_VERIFY_WITH_TIMEOUT(!form_->isVisible(), 5000);
    } else {
      Choose(form_->Menu().smth1, form_.get(), Qt::Key_T);
    }
    QCOMPARE(LogMessages(*form_).last(), QString(kStopLine));
    QCOMPARE(LogMessages(*form_).count(kStopLine), 1);
    QVERIFY(!form_->IsTimerEnabled(WindowTimer::StreamTimer));
    QTRY_VERIFY_WITH_TIMEOUT(listener_->Ended(), 5000);
    // No frame goes out after the stop.
    form_->Status()->Refresh();
    const long frames = Leading(form_->Status()->ProgressLabel());
    QVERIFY(frames > 0);
    QTest::qWait(300);
    form_->Status()->Refresh();
    QCOMPARE(Leading(form_->Status()->ProgressLabel()), frames);
  }

  // A FIFO chosen in either header dialog during a stream is refused at once, and the stream keeps
  // its pace meanwhile: opening it would hold the window until a writer came.
  void aFifoInTheHeaderDialogsLeavesTheStreamAtItsPace_data() {
    QTest::addColumn<bool>("save");
    QTest::newRow("Open headers") << false;
    QTest::newRow("Save headers") << true;
  }
  void aFifoInTheHeaderDialogsLeavesTheStreamAtItsPace() {
    QFETCH(bool, save);
    const std::string fifo = dir_->PathOf("fifo");
    QCOMPARE(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string clip = dir_->PathOf("clip.nsv");
    WriteClip(clip, 12 * kFramesPerSecond, 5);
    form_->QueueAppend(clip);
    form_->Menu().LetsStream1->trigger();
    QVERIFY(Listen());
    QTest::qWait(1000);

    std::vector<SeenBox> boxes;
    Clock::time_point boxShownAt{};
    long framesBefore = 0;
    ModalAnswerer answer([&](QWidget* modal) {
      if (ChooseInFileDialog(modal, Q(fifo))) {
        form_->Status()->Refresh();
        framesBefore = Leading(form_->Status()->ProgressLabel());
        boxShownAt = Clock::now();
        return true;
      }
      // The error box stays open two seconds, the stream going on behind it.
      if (Clock::now() - boxShownAt < std::chrono::seconds(2)) return false;
      return PressOk(modal, boxes);
    });
    const Clock::time_point started = Clock::now();
    (save ? form_->Menu().Saveheaders1 : form_->Menu().N2)->trigger();
    const double handlerMs =
        std::chrono::duration<double, std::milli>(Clock::now() - boxShownAt).count();
    form_->Status()->Refresh();
    const long framesDuring = Leading(form_->Status()->ProgressLabel()) - framesBefore;
    form_->Menu().STOPstreaming1->trigger();

    QCOMPARE(boxes.size(), 1u);
    QVERIFY2(boxes.front().text.endsWith("\". Not a regular file."),
             qPrintable(boxes.front().text));
    QVERIFY(Clock::now() - started < std::chrono::seconds(20));
    const double dueFrames = handlerMs * kFramesPerSecond / 1000.0;
    QVERIFY2(static_cast<double>(framesDuring) >= 0.8 * dueFrames,
             qPrintable(QString("%1 frames sent in %2 ms").arg(framesDuring).arg(handlerMs)));
    struct stat info {};
    QCOMPARE(::stat(fifo.c_str(), &info), 0);
    QVERIFY(S_ISFIFO(info.st_mode));
  }

  // The status bar says where the file stands, and when a live source has the air; once the
  // source has gone, the queue's file is back in it.
  void theStatusBarShowsThePositionAndALiveSource() {
    const int livePort = testing::FreePortPair();
    QVERIFY(livePort > 0);
    form_->SetLiveBasePort(livePort);
    form_->Controls().WaitForLive->click();
    QVERIFY(form_->Controls().WaitForLive->isChecked());
    form_->Menu().LetLiveTakeOver1->trigger();
    const std::string clip = dir_->PathOf("twelve.nsv");
    // A sync frame each second: back from live, the queue goes on at the next one.
    WriteClip(clip, 12 * kFramesPerSecond, 6, kFramesPerSecond);
    form_->QueueAppend(clip);
    form_->Menu().LetsStream1->trigger();
    QVERIFY(Listen());
    QTRY_COMPARE_WITH_TIMEOUT(form_->Status()->StateLabel()->text(), QString("On the air"), 5000);
    // The length comes from the bytes read so far; frames of one size give it whole.
    QTRY_VERIFY_WITH_TIMEOUT(Position(*form_).first >= 2, 5000);
    const auto [seconds, length] = Position(*form_);
    QVERIFY2(length >= 11 && length <= 12, qPrintable(form_->Status()->PositionLabel()->text()));
    QTest::qWait(1100);
    QVERIFY(Position(*form_).first > seconds);

    // A live encoder logs in on the second port and sends frames of the stream's format.
    const int encoder = testing::ConnectLoopback(livePort + 1);
    QVERIFY(encoder >= 0);
    // The password, header lines and an empty line, as this program's own link logs in.
    QVERIFY(testing::SendAll(encoder,
                             std::string(kPassword) + "\r\r\ncontent-type:video/nsv\r\r\n\r\n"));
    NsvSyncFields sync = testing::XvidSync();
    sync.frameRate = kFramesPerSecond;
    bool liveShown = false;
    const Clock::time_point until = Clock::now() + std::chrono::seconds(8);
    for (int frame = 0; Clock::now() < until && !liveShown; ++frame) {
      const testing::Bytes bytes =
          frame % 30 == 0 ? testing::SyncFrame(sync, 1000, 2) : testing::NonSyncFrame(1000, 2);
      QVERIFY(testing::SendAll(encoder, std::string(bytes.begin(), bytes.end())));
      QTest::qWait(1000 / kFramesPerSecond);
      form_->Status()->Refresh();
      liveShown = form_->Status()->StateLabel()->text() == "Live source on the air";
    }
    QVERIFY2(liveShown, qPrintable(form_->Status()->StateLabel()->text()));
    ::close(encoder);
    QTRY_COMPARE_WITH_TIMEOUT(form_->Status()->StateLabel()->text(), QString("On the air"), 10000);
    QVERIFY(Position(*form_).first >= seconds);
    form_->Menu().STOPstreaming1->trigger();
    form_->Status()->Refresh();
    QCOMPARE(form_->Status()->PositionLabel()->text(), QString());
  }

 private:
  // A clip of `frames` frames at 30 frames per second, about 1,000 bytes each, with a sync frame
  // every `syncEvery` frames besides the first.
  static NsvFile WriteClip(const std::string& path, int frames, uint32_t tag, int syncEvery = 0) {
    NsvFileSpec spec;
    spec.syncEvery = syncEvery;
    spec.frameCount = frames;
    spec.sync.frameRate = kFramesPerSecond;
    spec.videoBytes = 1000;
    spec.tag = tag;
    return testing::WriteNsvFile(path, spec);
  }

  // A listener on the mount, which exists once the first stream bytes have arrived.
  bool Listen(const std::string& mount = "/stream", int port = -1) {
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(8);
    while (Clock::now() < deadline) {
      listener_ = std::make_unique<StreamListener>();
      std::string head;
      if (listener_->Open(port < 0 ? server_.Port() : port, mount, head)) return true;
      listener_.reset();
      QTest::qWait(50);
    }
    return false;
  }

  // Its stock port takes sources on mounts, as an icecast2 with nothing added does.
  IcecastServer server_{kPassword, IcecastServer::Options{true, 2}};
  std::unique_ptr<TempDir> dir_;
  std::unique_ptr<TForm1> form_;
  std::unique_ptr<StreamListener> listener_;
};

}  // namespace tilpaxo

QTEST_MAIN(tilpaxo::StreamWindowTest)
#include "stream_window_test.moc"
