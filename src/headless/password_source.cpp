#include "headless/password_source.h"

#include "settings/header_file.h"

namespace tilpaxo {

PasswordResult ResolvePassword(const std::optional<std::string>& passwordFile,
                               const char* environmentValue, const std::string& fallback) {
  PasswordResult result;
  if (passwordFile) {
    // The header reader gives the same line ends and the same error text.
    const HeaderFileResult file = ReadHeaderFile(*passwordFile, kMaxPasswordFileBytes);
    if (!file.ok) {
      result.error = file.error;
      return result;
    }
    result.password = file.lines.empty() ? std::string() : file.lines.front();
  } else if (environmentValue != nullptr) {
    result.password = environmentValue;
  } else {
    result.password = fallback;
  }
  result.ok = true;
  return result;
}

}  // namespace tilpaxo
