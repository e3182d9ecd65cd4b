#pragma once

#include "nsvmux/elementary_units.h"

namespace tilpaxo::nsvmux {

// H.264 Annex B byte stream split into access units; a unit holding an IDR slice is a key frame.
class H264Splitter : public VideoSplitter {
 public:
  void Finish() override;

 private:
  void Scan() override;
  bool sawSlice_ = false;
};

}  // namespace tilpaxo::nsvmux
