#include "window_run.h"

#include <QCoreApplication>
#include <QTimer>

namespace tilpaxo::testing {

WindowRun::WindowRun(const std::string& path) : store_(path) {
  loaded_ = store_.Load();
  form_ = std::make_unique<TForm1>();
  binding_ = std::make_unique<FormSettingsBinding>(*form_, store_);
}

void WindowRun::Show() {
  Show([this](QWidget* modal) { return PressOk(modal, boxes_); });
}

void WindowRun::Show(const ModalAnswerer::Answer& answer) {
  ModalAnswerer answerer(answer);
  binding_->ShowFirstTime();
}

Result<> WindowRun::CloseAndWrite() {
  form_->close();
  // The close asked the application to quit, as it should; a quit with no loop running would
  // make every later modal box return at once, so one short loop takes it.
  QTimer::singleShot(0, qApp, &QCoreApplication::quit);
  QCoreApplication::exec();
  return GoAndWrite();
}

Result<> WindowRun::GoAndWrite() {
  binding_.reset();
  form_.reset();
  return store_.Save();
}

}  // namespace tilpaxo::testing
