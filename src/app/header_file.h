#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tilpaxo {

// Splits text into memo lines: a line ends at CR LF, LF or CR, and a NUL byte ends the text. A
// final line break adds no empty line; an empty text gives no lines.
std::vector<std::string> SplitMemoLines(std::string_view text);

struct HeaderFileResult {
  bool ok = false;
  std::vector<std::string> lines;
  std::string error;  // "Cannot open file "<full path>". <reason>." when !ok
};

// The most a header template may hold: far more than any server takes as header lines.
inline constexpr size_t kMaxHeaderFileBytes = 64 * 1024;

// Reads a header template file as "&Open headers" loads it into the memo. A file of more than
// `maxBytes` is refused ("File too large"), so /dev/zero or a wrong file cannot fill the memory.
HeaderFileResult ReadHeaderFile(const std::string& path, size_t maxBytes = kMaxHeaderFileBytes);

}  // namespace tilpaxo
