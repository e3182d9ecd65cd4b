#pragma once

#include "nsvmux/elementary_units.h"

namespace tilpaxo::nsvmux {

// MPEG-4 part 2 elementary stream: a unit is the headers before a picture (sequence, object
// layer, group) and the picture itself (start code 00 00 01 B6); coding type 0 is a key frame.
class M4vSplitter : public VideoSplitter {
 public:
  void Feed(std::span<const uint8_t> bytes) override;
  void Finish() override;

 private:
  void Scan();
  ByteQueue buffer_;
  size_t scan_ = 0;  // where the search for the next start code resumes
  bool sawPicture_ = false;
  bool key_ = false;
};

}  // namespace tilpaxo::nsvmux
