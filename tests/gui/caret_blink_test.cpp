// The caret blinks while someone works in the program, stands still once nobody has, and blinks
// again at the next key, click or focus change; the text controls' own blink timers follow.
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStyleHints>
#include <QTest>
#include <QVBoxLayout>
#include <vector>

#include "event_counter.h"
#include "gui/caret_blink_limit.h"

namespace tilpaxo {

using testing::EventCounter;

namespace {

enum class Wake { Key, Click, FocusMoved };

}  // namespace

class CaretBlinkTest : public QObject {
  Q_OBJECT

 private slots:
  void caretStandsStillWhenNobodyWorksAndBlinksAgainAtTheNext_data() {
    QTest::addColumn<int>("wake");
    QTest::newRow("key") << int(Wake::Key);
    QTest::newRow("click") << int(Wake::Click);
    QTest::newRow("focus moved") << int(Wake::FocusMoved);
  }
  void caretStandsStillWhenNobodyWorksAndBlinksAgainAtTheNext() {
    QFETCH(int, wake);
    const int desktopMs = QGuiApplication::styleHints()->cursorFlashTime();
    QVERIFY(desktopMs > 0);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* edit = new QPlainTextEdit("header");
    auto* line = new QLineEdit("text");
    layout->addWidget(edit);
    layout->addWidget(line);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    edit->setFocus();
    // The edits' timer events, their inner objects' too: the caret's blink timer among them.
    std::vector<QObject*> controls{edit, line};
    for (QObject* inner : edit->findChildren<QObject*>()) controls.push_back(inner);
    for (QObject* inner : line->findChildren<QObject*>()) controls.push_back(inner);
    EventCounter timers(QEvent::Timer, controls);
    {
      // Long enough for two blinks after a wake-up.
      const int blinkForMs = desktopMs * 3 / 2;
      CaretBlinkLimit limit(blinkForMs);
      QVERIFY(limit.Blinking());
      QTRY_VERIFY_WITH_TIMEOUT(!limit.Blinking(), blinkForMs + 2000);
      timers.Reset();
      QTest::qWait(desktopMs);
      QCOMPARE(timers.Count(), 0);  // no blink, so no repaint either

      switch (Wake(wake)) {
        case Wake::Key:
          QTest::keyClick(edit, Qt::Key_A);
          break;
        case Wake::Click:
          QTest::mouseClick(edit->viewport(), Qt::LeftButton);
          break;
        case Wake::FocusMoved:
          line->setFocus();
          break;
      }
      QVERIFY(limit.Blinking());
      QTest::qWait(desktopMs);
      QVERIFY2(timers.Count() >= 1, "the focused edit blinks again");
      QTRY_VERIFY_WITH_TIMEOUT(!limit.Blinking(), blinkForMs + 2000);
    }
    // Gone, it leaves the desktop's blinking as it was.
    QCOMPARE(QGuiApplication::styleHints()->cursorFlashTime(), desktopMs);
  }

  void desktopWithoutBlinkingStaysSo() {
    const int desktopMs = QGuiApplication::styleHints()->cursorFlashTime();
    QGuiApplication::styleHints()->setCursorFlashTime(0);
    {
      CaretBlinkLimit limit(100);
      QLineEdit line;
      line.show();
      QTest::keyClick(&line, Qt::Key_A);
      QVERIFY(!limit.Blinking());
    }
    QCOMPARE(QGuiApplication::styleHints()->cursorFlashTime(), 0);
    QGuiApplication::styleHints()->setCursorFlashTime(desktopMs);
  }
};

}  // namespace tilpaxo

QTEST_MAIN(tilpaxo::CaretBlinkTest)
#include "caret_blink_test.moc"
