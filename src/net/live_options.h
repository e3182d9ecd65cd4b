#pragma once

#include <functional>
#include <string>

namespace tilpaxo {

// What the live listener and a live source read from whoever hosts them, each at the moment of
// use.
struct LiveOptions {
  // Whether live waiting is on: the title relay's port and the live port listen.
  std::function<bool()> waitForLive;
  // The password that a relayed title request and a live encoder's login must carry: the one the
  // server link logs in with.
  std::function<std::string()> password;
};

}  // namespace tilpaxo
