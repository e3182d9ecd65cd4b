#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "common/result.h"

namespace tilpaxo {

// Whether the live ports may open with `password`: it fails, saying why, when the password is
// empty, or when it is the built-in value, which stands in the program for anyone to read.
Result<> CheckLivePassword(std::string_view password);

// Whether a password given on a live port is the station's: never while the station's own is one
// that CheckLivePassword refuses, so a field emptied or reset after the ports opened lets no one
// in.
bool LivePasswordAccepts(std::string_view given, std::string_view stations);

}  // namespace tilpaxo

namespace tilpaxo {

// The live ports were not opened: the station's password is one that anyone could give. The text
// is what the operator is shown.
class LivePasswordRefused : public std::runtime_error {
 public:
  explicit LivePasswordRefused(const std::string& problem)
      : std::runtime_error("The live ports need a password of your own: " + problem + ".") {}
};

}  // namespace tilpaxo
