#pragma once

#include <string>

#include "net/live_options.h"
#include "toolkit/window_ops.h"

namespace tilpaxo {

// The window as the live listener's options: the WaitForLive box and the Password field.
class WindowLiveOptions final : public LiveOptions {
 public:
  explicit WindowLiveOptions(WindowOps& ui) : ui_(ui) {}

  bool WaitForLive() const override;
  std::string Password() const override;

 private:
  WindowOps& ui_;
};

}  // namespace tilpaxo
