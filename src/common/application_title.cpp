/*
 * Strips directories and extensions: "/opt/a.b/radio.bin" becomes "radio".
 */
#include "common/application_title.h"

namespace tilpaxo {

std::string ApplicationTitle(std::string_view executablePath) {
  const size_t slash = executablePath.find_last_of('/');
  std::string_view name =
      slash == std::string_view::npos ? executablePath : executablePath.substr(slash + 1);
  // Without a dot, find gives npos and substr keeps the whole name.
  return std::string(name.substr(0, name.find('.')));
}

}  // namespace tilpaxo
