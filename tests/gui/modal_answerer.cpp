/*
 * Lets a test answer the modal widget that its own call is blocked in: a 20 ms timer offers the
 * active one to a callback, and the two helpers serve as such callbacks, declining widgets of
 * another kind.
 */
#include "modal_answerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>

namespace tilpaxo::testing {

ModalAnswerer::ModalAnswerer(Answer answer) : answer_(std::move(answer)) {
  poll_.setInterval(20);
  connect(&poll_, &QTimer::timeout, this, [this] {
    QWidget* modal = QApplication::activeModalWidget();
    // A widget that is declined is not counted and is offered again at the next tick.
    if (modal != nullptr && modal->isVisible() && answer_(modal)) ++answered_;
  });
  poll_.start();
}

bool PressOk(QWidget* modal, std::vector<SeenBox>& seen) {
  auto* box = qobject_cast<QMessageBox*>(modal);
  if (box == nullptr) return false;
  seen.push_back(
      {box->windowTitle(), box->text(), box->icon(), static_cast<int>(box->buttons().size())});
  box->button(QMessageBox::Ok)->click();
  return true;
}

bool ChooseInFileDialog(QWidget* modal, const QString& path) {
  auto* dialog = qobject_cast<QFileDialog*>(modal);
  if (dialog == nullptr) return false;
  if (path.isEmpty()) {
    dialog->reject();
    return true;
  }
  // Typed into the name field, as an operator does: the dialog's own selection only follows once
  // its folder has been read.
  auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
  if (name == nullptr) return false;
  name->setText(path);
  // QFileDialog::accept() is protected, so it is called by name as a slot.
  QMetaObject::invokeMethod(dialog, "accept");
  return true;
}

}  // namespace tilpaxo::testing
