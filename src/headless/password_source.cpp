#include "headless/password_source.h"

#include "settings/header_file.h"

namespace tilpaxo {

Result<std::string> ResolvePassword(const std::optional<std::string>& passwordFile,
                                    const char* environmentValue, const std::string& fallback) {
  if (passwordFile) {
    // The header reader gives the same line ends and the same error text.
    const Result<std::vector<std::string>> lines =
        ReadHeaderFile(*passwordFile, kMaxPasswordFileBytes);
    if (!lines) return Failure(lines.error());
    return lines->empty() ? std::string() : lines->front();
  }
  if (environmentValue != nullptr) return std::string(environmentValue);
  return fallback;
}

}  // namespace tilpaxo
