/*
 * Wraps two window controls in callbacks that read them anew at each call.
 */
#include "station/window_live_options.h"

namespace tilpaxo {

LiveOptions WindowLiveOptions(WindowOps& ui) {
  return LiveOptions{[&ui] { return ui.IsChecked(CheckBox::WaitForLive); },
                     [&ui] { return ui.EditText(EditField::PasswordLabel); }};
}

}  // namespace tilpaxo
