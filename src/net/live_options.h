#pragma once

#include <string>

namespace tilpaxo {

// What the live listener and a live source read from whoever hosts them, at the moment of use:
// whether live waiting is on (the WaitForLive box in the window), and the password that a relayed
// title request and a live encoder's login must carry (the one the server link logs in with).
class LiveOptions {
 public:
  virtual ~LiveOptions() = default;

  virtual bool WaitForLive() const = 0;
  virtual std::string Password() const = 0;
};

}  // namespace tilpaxo
