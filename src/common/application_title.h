#pragma once

#include <string>
#include <string_view>

namespace tilpaxo {

// The application title: the executable's file name without its directory, cut before its first
// ".". It captions the message and error boxes.
std::string ApplicationTitle(std::string_view executablePath);

}  // namespace tilpaxo
