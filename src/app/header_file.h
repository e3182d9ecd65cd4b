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

// Reads a header template file as "&Open headers" loads it into the memo.
HeaderFileResult ReadHeaderFile(const std::string& path);

}  // namespace tilpaxo
