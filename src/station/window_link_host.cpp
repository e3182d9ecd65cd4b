/*
 * Reads the window's controls anew on each call and keeps no copy, so a caller gets whatever they
 * hold then.
 */
#include "station/window_link_host.h"

namespace tilpaxo {

std::string WindowLinkHost::Password() const {
  return ui_.EditText(EditField::PasswordLabel);
}

std::vector<std::string> WindowLinkHost::HeaderLines() const {
  return ui_.HeaderLines();
}

LinkHost WindowLinkHost::Host() {
  return LinkHost{*this, [this] { return ui_.ProcessMessages(); },
                  [this](const std::string& reason) { ui_.ShowReason(reason); }};
}

}  // namespace tilpaxo
