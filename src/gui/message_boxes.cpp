/*
 * Builds the program's modal boxes and runs each one until it is answered, so a caller goes on
 * only after the box has closed. The message and error boxes share one way of running with a
 * single OK button; the question sets its own buttons.
 */
#include "gui/message_boxes.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>

#include "common/error_text.h"
#include "gui/local_text.h"

namespace tilpaxo {

namespace {

int Exec(QMessageBox& box) {
  box.setStandardButtons(QMessageBox::Ok);
  box.setDefaultButton(QMessageBox::Ok);
  box.setEscapeButton(QMessageBox::Ok);
  return box.exec();
}

}  // namespace

QString ApplicationTitle() {
  // Section 0 ends at the first dot, so "/opt/radio.v2.bin" gives "radio".
  return QFileInfo(QCoreApplication::applicationFilePath()).fileName().section('.', 0, 0);
}

void ShowMessageDialog(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::NoButton, parent);
  box.setObjectName("MessageDialog");
  // The box takes its final size first, since the centring below works from its frame.
  box.adjustSize();
  const QScreen* screen = parent != nullptr && parent->screen() != nullptr
                              ? parent->screen()
                              : QGuiApplication::primaryScreen();
  if (screen != nullptr) {
    QRect place = box.frameGeometry();
    place.moveCenter(screen->availableGeometry().center());
    box.move(place.topLeft());
  }
  Exec(box);
}

void ShowErrorBox(QWidget* parent, const QString& title, const QString& text) {
  // ErrorBoxText works on bytes, so the text goes there and back through the exact mapping of
  // local_text.
  const QString shown = TextFromBytes(ErrorBoxText(BytesFromText(text)));
  QMessageBox box(QMessageBox::Critical, title, shown, QMessageBox::NoButton, parent);
  box.setObjectName("ErrorBox");
  Exec(box);
}

bool AskYesNo(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
  box.setObjectName("QuestionBox");
  box.setDefaultButton(QMessageBox::No);
  box.setEscapeButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

}  // namespace tilpaxo
