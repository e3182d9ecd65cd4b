#pragma once

#include <string>
#include <vector>

namespace tilpaxo {

// Where the source login and the title request take their texts from, read at the moment of use:
// the password (verbatim) and the header lines (in order, untrimmed, empty ones included). The
// window reads its fields; a host without a window keeps them as it likes.
class LoginSource {
 public:
  virtual ~LoginSource() = default;

  virtual std::string Password() const = 0;
  virtual std::vector<std::string> HeaderLines() const = 0;
};

}  // namespace tilpaxo
