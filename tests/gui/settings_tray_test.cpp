// A settings file whose ShowCmd says minimised, in a real X session with a tray (Xvfb, openbox,
// trayer of the test's own): the program starts in the tray, never shown on the way, and the
// tray icon brings the window up at its stored place.
#include <QApplication>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>
#include <algorithm>
#include <cstdio>

#include "child_process.h"
#include "temp_dir.h"
#include "window_run.h"
#include "x_session_main.h"

namespace tilpaxo {

using testing::ReadFile;
using testing::TempDir;
using testing::WindowRun;
using testing::XSession;

namespace {

// Left, top, right and bottom as the NormPos keys hold them. The last two are left plus width and
// top plus height, since QRect::right() and bottom() give one less: a QRect(140, 50, 790, 640)
// becomes "140,50,930,690".
std::string PositionText(const QRect& r) {
  return std::to_string(r.left()) + "," + std::to_string(r.top()) + "," +
         std::to_string(r.left() + r.width()) + "," + std::to_string(r.top() + r.height());
}

}  // namespace

class SettingsTrayTest : public QObject {
  Q_OBJECT

 public:
  // The session is only borrowed: it has to outlive the test object, which uses it up to its last
  // test.
  explicit SettingsTrayTest(XSession& session) : session_(session) {}

 private slots:
  void initTestCase() {
    std::string why;
    QVERIFY2(session_.StartTray(why), why.c_str());
    // The tray needs a moment to announce itself after its start; a form made before that would
    // find no tray to start in.
    QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 10000);
  }

  void init() { dir_ = std::make_unique<TempDir>(); }
  void cleanup() { dir_.reset(); }

  void showCmdMinimisedStartsInTheTray_data() {
    QTest::addColumn<int>("flags");
    QTest::newRow("back normal") << 0;
    QTest::newRow("back maximised") << 2;
  }

  void showCmdMinimisedStartsInTheTray() {
    QFETCH(int, flags);
    const QRect stored(140, 50, 790, 640);
    const std::string path = WriteMinimisedFile(stored, flags);
    {
      WindowRun run(path);
      run.Show();
      // A file that only asks for a minimised start is well formed, so no error box may come up.
      QVERIFY(run.Boxes().empty());
      QVERIFY(run.Form().Tray()->WindowInTray());
      QTest::qWait(500);  // time enough to be mapped, were it going to be
      QVERIFY(!run.Form().isVisible());
      QVERIFY(!Listed(run.Form()));

      ClickIcon(run.Form());
      QTRY_VERIFY_WITH_TIMEOUT(run.Form().isVisible() && !run.Form().isMinimized(), 10000);
      QTRY_VERIFY_WITH_TIMEOUT(Listed(run.Form()), 10000);
      if (flags == 2) {
        QTRY_VERIFY_WITH_TIMEOUT(run.Form().isMaximized(), 10000);
        // While maximised, the stored rectangle has to survive as the place that the window goes
        // back to.
        QCOMPARE(run.Form().normalGeometry(), stored);
      } else {
        QTRY_COMPARE_WITH_TIMEOUT(run.Form().geometry(), stored, 10000);
      }
      QVERIFY(run.CloseAndWrite().has_value());
    }
    const std::string file = ReadFile(path);
    // The window was brought up before it was closed, so its state at the end is written,
    // maximised (3) or normal (1), and not the 2 that the file began with.
    QVERIFY2(file.find(flags == 2 ? "\r\nShowCmd=3\r\n" : "\r\nShowCmd=1\r\n") != std::string::npos,
             file.c_str());
    QVERIFY(file.find("\r\nNormPos=" + PositionText(stored) + "\r\n") != std::string::npos);
  }

  // Closed without ever leaving the tray, the window writes ShowCmd=2 again and keeps Flags=2, so
  // the next run starts in the tray too and still comes back maximised.
  void closedInTheTrayStaysThereForTheNextRun() {
    const QRect stored(150, 60, 790, 640);
    const std::string path = WriteMinimisedFile(stored, 2);
    {
      WindowRun run(path);
      run.Show();
      QVERIFY(run.Form().Tray()->WindowInTray());
      QVERIFY(run.CloseAndWrite().has_value());
    }
    const std::string file = ReadFile(path);
    for (const std::string& line : std::vector<std::string>{
             "ShowCmd=2", "Flags=2", "NormPos=" + PositionText(stored), "Visible=0"}) {
      QVERIFY2(file.find("\r\n" + line + "\r\n") != std::string::npos, line.c_str());
    }
  }

 private:
  std::string WriteMinimisedFile(const QRect& place, int flags) {
    // This screen's own resolution goes into the file because a stored place is taken only when
    // PixelsPerInch matches the screen.
    const int dpi = qRound(QGuiApplication::primaryScreen()->logicalDotsPerInch());
    return dir_->Write("Tilpaxo.ini", "[Settings]\r\nShowCmd=2\r\nFlags=" + std::to_string(flags) +
                                          "\r\nPixelsPerInch=" + std::to_string(dpi) +
                                          "\r\nNormPos=" + PositionText(place) + "\r\n");
  }

  bool Listed(TForm1& form) {
    const std::vector<unsigned long> clients = session_.ClientWindows();
    return std::find(clients.begin(), clients.end(), form.winId()) != clients.end();
  }

  void ClickIcon(TForm1& form) {
    QRect place;
    // The icon has no usable rectangle until the tray has taken it in, and a click needs one to
    // aim at.
    QTRY_VERIFY_WITH_TIMEOUT(
        (place = form.Tray()->Icon()->geometry()).isValid() && place.width() > 0, 10000);
    const QPoint centre = place.center();
    session_.Tool({"xdotool", "mousemove", std::to_string(centre.x()), std::to_string(centre.y()),
                   "click", "1"});
    // Two clicks close together would make a double click.
    QTest::qWait(600);
  }

  XSession& session_;
  std::unique_ptr<TempDir> dir_;
};

}  // namespace tilpaxo

int main(int argc, char** argv) {
  return tilpaxo::testing::RunInXSession<tilpaxo::SettingsTrayTest>(argc, argv);
}

#include "settings_tray_test.moc"
