#pragma once

#include "net/live_options.h"
#include "toolkit/window_ops.h"

namespace tilpaxo {

// The window as the live listener's options: the WaitForLive box and the Password field, read
// when asked. The window must outlive what it is handed to.
LiveOptions WindowLiveOptions(WindowOps& ui);

}  // namespace tilpaxo
