#pragma once

#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <vector>

namespace tilpaxo::testing {

// Answers modal boxes and dialogs while a handler waits in one: a short polling timer finds the
// active modal widget and hands it to `answer`, which returns true once it has answered it.
class ModalAnswerer : public QObject {
 public:
  using Answer = std::function<bool(QWidget* modal)>;

  explicit ModalAnswerer(Answer answer);

  int Answered() const { return answered_; }

 private:
  Answer answer_;
  QTimer poll_;
  int answered_ = 0;
};

// A message or error box as the operator saw it.
struct SeenBox {
  QString title;
  QString text;
  QMessageBox::Icon icon;
  int buttons;
};

// Presses OK on a message box and records it; other modal widgets are left alone.
bool PressOk(QWidget* modal, std::vector<SeenBox>& seen);

// Types `path` into a file dialog and accepts it, or cancels when `path` is empty.
bool ChooseInFileDialog(QWidget* modal, const QString& path);

}  // namespace tilpaxo::testing
