#pragma once

#include <string>

#include "net/live_options.h"

namespace tilpaxo::testing {

// The live listener's options as plain fields.
struct FakeLiveOptions : LiveOptions {
  bool WaitForLive() const override { return waitForLive; }
  std::string Password() const override { return password; }

  bool waitForLive = false;
  std::string password;
};

}  // namespace tilpaxo::testing
