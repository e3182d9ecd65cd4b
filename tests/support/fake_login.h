#pragma once

#include <string>
#include <vector>

#include "net/login_source.h"

namespace tilpaxo::testing {

// The login's texts as plain fields, as a host without a window keeps them.
struct FakeLogin : LoginSource {
  std::string Password() const override { return password; }
  std::vector<std::string> HeaderLines() const override { return headerLines; }

  std::string password;
  std::vector<std::string> headerLines;
};

}  // namespace tilpaxo::testing
