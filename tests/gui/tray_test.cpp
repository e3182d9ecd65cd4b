// The tray icon and minimising in a real X session: Xvfb, openbox and trayer of the test's own.
#include <QApplication>
#include <QBasicTimer>
#include <QStyleHints>
#include <QSystemTrayIcon>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "gui/caret_blink_limit.h"
#include "gui/tform1.h"
#include "temp_dir.h"
#include "x_session_main.h"

namespace tilpaxo {

using testing::TempDir;
using testing::XSession;

namespace {

// Counts the application's events that the caret's limit is shown.
class WatchedCaretLimit : public CaretBlinkLimit {
 public:
  using CaretBlinkLimit::CaretBlinkLimit;
  int seen = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    ++seen;
    return CaretBlinkLimit::eventFilter(watched, event);
  }
};

}  // namespace

class TrayTest : public QObject {
  Q_OBJECT

 public:
  explicit TrayTest(XSession& session) : session_(session) {}

 private slots:
  void initTestCase() {
    std::string why;
    QVERIFY2(session_.StartTray(why), why.c_str());
    QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 10000);
    std::filesystem::current_path(dir_.Path());
    form_ = std::make_unique<TForm1>();
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  }
  void cleanupTestCase() { form_.reset(); }

  void trayIconIsEmbedded() {
    QSystemTrayIcon* icon = form_->Tray()->Icon();
    QVERIFY(icon->isVisible());
    QVERIFY(icon->toolTip().isEmpty());
    QVERIFY(icon->contextMenu() == nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(IconPlace().isValid(), 10000);
  }

  void minimiseHidesTheWindowAndAClickOnTheIconBringsItBack() {
    // A place and size of the operator's own (on the screen, so the window manager leaves it
    // alone), to be found again.
    form_->setGeometry(100, 50, 790, 640);
    QTRY_COMPARE(form_->geometry().size(), QSize(790, 640));
    QTest::qWait(300);
    const QRect before = form_->geometry();
    QVERIFY(Listed());

    QVERIFY(MinimiseUntil([&] { return !form_->isVisible(); }));
    QVERIFY(form_->Tray()->WindowInTray());
    QTRY_VERIFY_WITH_TIMEOUT(!Listed(), 10000);  // no taskbar entry

    ClickIcon();
    QTRY_VERIFY_WITH_TIMEOUT(form_->isVisible() && !form_->isMinimized(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(Listed(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(form_->geometry(), before, 10000);
    QVERIFY(!form_->Tray()->WindowInTray());
  }

  void clickOnTheIconWhileShownChangesNothing() {
    const QRect before = form_->geometry();
    ClickIcon();
    QTest::qWait(300);
    QVERIFY(form_->isVisible());
    QCOMPARE(form_->geometry(), before);
  }

  // A station in the tray ticks some thirty times a second: none of those timer events should
  // pass through the caret's limit, which has nothing to watch while no window has the focus.
  void inTheTrayTheCaretLimitWatchesNothing() {
    Restore();
    QTRY_VERIFY_WITH_TIMEOUT(QGuiApplication::focusWindow() != nullptr, 10000);
    WatchedCaretLimit limit(60000);
    QObject ticker;
    QBasicTimer tick;
    tick.start(5, &ticker);
    QTRY_VERIFY(limit.seen > 0);

    QVERIFY(MinimiseUntil([&] { return !form_->isVisible(); }));
    QTRY_VERIFY_WITH_TIMEOUT(QGuiApplication::focusWindow() == nullptr, 10000);
    limit.seen = 0;
    QTest::qWait(300);
    QCOMPARE(limit.seen, 0);

    // Brought back and in front, it watches again, and that counts as someone working.
    QGuiApplication::styleHints()->setCursorFlashTime(0);
    ClickIcon();
    QTRY_VERIFY_WITH_TIMEOUT(QGuiApplication::focusWindow() != nullptr, 10000);
    QVERIFY(limit.Blinking());
    limit.seen = 0;
    QTRY_VERIFY(limit.seen > 0);
  }

  void trayHostGoingAwayBringsTheWindowBack() {
    QVERIFY(MinimiseUntil([&] { return !form_->isVisible(); }));
    session_.StopTray();
    // No icon would bring it back: it shows itself again, with its taskbar entry.
    QTRY_VERIFY_WITH_TIMEOUT(form_->isVisible() && !form_->isMinimized(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(Listed(), 10000);
  }

  void withoutATrayMinimiseIsAPlainMinimise() {
    QVERIFY(!session_.TrayRunning());
    QTRY_VERIFY_WITH_TIMEOUT(!QSystemTrayIcon::isSystemTrayAvailable(), 10000);
    QVERIFY(MinimiseUntil([&] { return form_->isMinimized(); }));
    QTest::qWait(500);  // time enough to be hidden, were it going to be
    QVERIFY(form_->isVisible());
    QVERIFY(Listed());
    QVERIFY(session_.WindowState(form_->winId()).find("_NET_WM_STATE_HIDDEN") != std::string::npos);
    Restore();
  }

  void aNewTrayHostGetsTheIconAgain() {
    std::string why;
    QVERIFY2(session_.StartTray(why), why.c_str());
    QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(IconPlace().isValid(), 10000);
    QVERIFY(MinimiseUntil([&] { return !form_->isVisible(); }));
    ClickIcon();
    QTRY_VERIFY_WITH_TIMEOUT(form_->isVisible() && !form_->isMinimized(), 10000);
  }

 private:
  QRect IconPlace() {
    const QRect place = form_->Tray()->Icon()->geometry();
    return place.width() > 0 && place.height() > 0 ? place : QRect();
  }

  bool Listed() {
    const std::vector<unsigned long> clients = session_.ClientWindows();
    return std::find(clients.begin(), clients.end(), form_->winId()) != clients.end();
  }

  // As the window manager's minimise button does. Asked again until `done`: a window that was
  // mapped a moment ago may not be managed yet on a busy machine.
  bool MinimiseUntil(const std::function<bool()>& done) {
    for (int attempt = 0; attempt < 20; ++attempt) {
      session_.Tool({"xdotool", "windowminimize", std::to_string(form_->winId())});
      for (int i = 0; i < 10; ++i) {
        QTest::qWait(50);
        if (done()) return true;
      }
    }
    return false;
  }

  void Restore() {
    session_.Tool({"xdotool", "windowactivate", std::to_string(form_->winId())});
    QTRY_VERIFY_WITH_TIMEOUT(!form_->isMinimized(), 10000);
  }

  void ClickIcon() {
    QRect place;
    QTRY_VERIFY_WITH_TIMEOUT((place = IconPlace()).isValid(), 10000);
    const QPoint centre = place.center();
    session_.Tool({"xdotool", "mousemove", std::to_string(centre.x()), std::to_string(centre.y()),
                   "click", "1"});
    // Two clicks close together would make a double click.
    QTest::qWait(600);
  }

  XSession& session_;
  TempDir dir_;
  std::unique_ptr<TForm1> form_;
};

}  // namespace tilpaxo

int main(int argc, char** argv) {
  return tilpaxo::testing::RunInXSession<tilpaxo::TrayTest>(argc, argv);
}

#include "tray_test.moc"
