#pragma once

#include <string>

namespace tilpaxo {

// The title of a queued path: the part after the last "\" or "/", cut to 255 bytes at each step,
// less its last 4 bytes (the extension).
std::string TitleFromPath(const std::string& path);

// Every byte but 0-9, A-Z and a-z becomes "%" and two upper-case hexadecimal digits.
std::string PercentEncode(const std::string& text);

// A value for a URL query: only the bytes that would change the query's meaning become "%" and
// two upper-case hexadecimal digits (control bytes, the blank, "#", "%", "&", "+", "=" and DEL);
// every other byte stays as it is.
std::string EncodeQueryValue(const std::string& value);

}  // namespace tilpaxo
