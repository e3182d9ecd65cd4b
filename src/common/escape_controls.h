#pragma once

#include <string>
#include <string_view>

namespace tilpaxo {

// `text` as one line that shows what it holds: every control byte (below 32, and DEL) becomes
// "\xHH", and so do the line and paragraph separators U+2028, U+2029 and the C1 controls in UTF-8,
// which some viewers break lines at. So a name in a log line (a file name with a newline, say)
// can never make a line of its own. Every other byte stays.
std::string EscapeControls(std::string_view text);

}  // namespace tilpaxo
