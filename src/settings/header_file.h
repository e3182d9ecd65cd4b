#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace tilpaxo {

// Splits text into memo lines: a line ends at CR LF, LF or CR, and a NUL byte ends the text. A
// final line break adds no empty line; an empty text gives no lines.
std::vector<std::string> SplitMemoLines(std::string_view text);

// The most a header template may hold: far more than any server takes as header lines.
inline constexpr size_t kMaxHeaderFileBytes = 64 * 1024;

// Reads a header template file as "&Open headers" loads it into the memo. A file of more than
// `maxBytes` is refused ("File too large"), so a wrong file cannot fill the memory; a FIFO or a
// device is refused ("Not a regular file") without waiting on it. The failure reads "Cannot open
// file "<full path>". <reason>.".
Result<std::vector<std::string>> ReadHeaderFile(const std::string& path,
                                                size_t maxBytes = kMaxHeaderFileBytes);

// The memo's text for a file's bytes: CR LF, LF and CR each become one LF, a NUL byte ends the
// text. A final line break stays, so saving the text again writes it again.
std::string MemoTextFromFile(std::string_view bytes);

// "&Open headers": the whole file as memo text, lines separated by LF. Files above
// kMaxHeaderFileBytes are refused. Fails as ReadHeaderFile does.
Result<std::string> ReadHeaderText(const std::string& path);

// "&Save headers": creates or empties the file without asking and writes the memo's text with
// its LF line breaks as CR LF; the file ends with a line break only when the text does. Fails
// with "Cannot create file "<full path>". <reason>." (also for a failed write).
Result<> WriteHeaderFile(const std::string& path, std::string_view memoText);

}  // namespace tilpaxo
