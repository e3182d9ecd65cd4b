#pragma once

#include <string>

namespace tilpaxo {

// The text an error box shows: a full stop is added when the last byte comes after "." in code
// order (letters and digits do; "!", ")" and "." itself do not). Every error box goes through it.
std::string ErrorBoxText(std::string text);

// A reason without trailing blanks, line breaks and full stops, so it can stand inside a longer
// message that the error box ends.
std::string TrimmedReason(std::string reason);

// The system's text for an errno value, trimmed as above.
std::string SystemErrorReason(int errorNumber);

}  // namespace tilpaxo
