#pragma once

#include <string_view>

namespace tilpaxo {

// True when `given` equals `expected` byte for byte. The time taken depends only on the length of
// `expected`, never on where the first difference lies, so a peer cannot guess a password one byte
// at a time by timing refusals.
bool PasswordMatches(std::string_view given, std::string_view expected);

}  // namespace tilpaxo
