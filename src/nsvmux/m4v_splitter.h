#pragma once

#include "nsvmux/elementary_units.h"

namespace tilpaxo::nsvmux {

// MPEG-4 part 2 elementary stream: a unit is the headers before a picture (sequence, object
// layer, group) and the picture itself (start code 00 00 01 B6); coding type 0 is a key frame.
class M4vSplitter : public VideoSplitter {
 public:
  void Finish() override;

 private:
  void Scan() override;
  bool sawPicture_ = false;
};

}  // namespace tilpaxo::nsvmux
