/*
 * Reads the window's controls afresh at each call, so the answers follow what the operator last
 * set.
 */
#include "app/window_live_options.h"

namespace tilpaxo {

bool WindowLiveOptions::WaitForLive() const {
  return ui_.IsChecked(CheckBox::WaitForLive);
}

std::string WindowLiveOptions::Password() const {
  return ui_.EditText(EditField::PasswordLabel);
}

}  // namespace tilpaxo
