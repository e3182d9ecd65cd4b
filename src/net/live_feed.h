#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "nsv/nsv_stream_parser.h"

namespace tilpaxo {

// What the stream engine takes from a live source: its whole frames, in order, the first a sync
// frame. All calls on the window thread.
class LiveFeed {
 public:
  virtual ~LiveFeed() = default;
  // The source that now sends: a number of its own that changes with every source, 0 while none
  // is logged in.
  virtual uint64_t LiveSession() const = 0;
  // Its next whole frame, null while none waits.
  virtual NsvFrame* NextLiveFrame() = 0;
  virtual void PopLiveFrame() = 0;
  // How many whole frames wait to be taken.
  virtual size_t LiveFramesWaiting() const = 0;
  // Ends a source that has been silent too long; cheap, so it may be called at every tick.
  virtual void CheckSilence() = 0;
  // The engine does not take this source: logged with `why`, and the source is hung up.
  virtual void RefuseLive(const std::string& why) = 0;
};

}  // namespace tilpaxo
