/*
 * Runs handlers that may nest, turns their exceptions into a `failed` report, and calls
 * afterOutermost only while the depth is zero, whether Run or RequestEnd leads there.
 */
#include "host/handler_runner.h"

#include <exception>
#include <utility>

namespace tilpaxo {

HandlerRunner::HandlerRunner(Callbacks callbacks) : callbacks_(std::move(callbacks)) {}

void HandlerRunner::Run(const Handler& handler) {
  if (finished_) return;
  ++depth_;
  // The depth must come down even when the failure report itself throws.
  struct Leave {
    int& depth;
    ~Leave() { --depth; }
  };
  {
    Leave leave{depth_};
    try {
      handler();
    } catch (const std::exception& error) {
      if (callbacks_.failed) callbacks_.failed(error.what());
    } catch (...) {
      if (callbacks_.failed) callbacks_.failed("unknown error");
    }
  }
  // Must stay outside the block above, where Leave lowers the depth; after a nested Run it is
  // still at least 1.
  if (depth_ == 0 && !finished_ && callbacks_.afterOutermost) callbacks_.afterOutermost();
}

void HandlerRunner::RequestEnd() {
  endRequested_ = true;
  if (depth_ == 0 && !finished_ && callbacks_.afterOutermost) callbacks_.afterOutermost();
}

}  // namespace tilpaxo
