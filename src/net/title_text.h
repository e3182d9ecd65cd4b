#pragma once

#include <string>

namespace tilpaxo {

// The title of a queued path: the part after the last "\" or "/", cut to 255 bytes at each step,
// less its last 4 bytes (the extension).
std::string TitleFromPath(const std::string& path);

// Every byte but 0-9, A-Z and a-z becomes "%" and two upper-case hexadecimal digits.
std::string PercentEncode(const std::string& text);

}  // namespace tilpaxo
