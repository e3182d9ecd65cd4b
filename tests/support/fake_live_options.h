#pragma once

#include <string>

#include "net/live_options.h"

namespace tilpaxo::testing {

// The live listener's options as plain fields, read when asked.
struct FakeLiveOptions {
  LiveOptions Options() {
    return LiveOptions{[this] { return waitForLive; }, [this] { return password; }};
  }

  bool waitForLive = false;
  std::string password;
};

}  // namespace tilpaxo::testing
