#pragma once

#include "nsvmux/elementary_units.h"

namespace tilpaxo::nsvmux {

// H.264 Annex B byte stream split into access units; a unit holding an IDR slice is a key frame.
class H264Splitter : public VideoSplitter {
 public:
  void Feed(std::span<const uint8_t> bytes) override;
  void Finish() override;

 private:
  void Scan();
  ByteQueue buffer_;
  size_t scan_ = 0;
  bool sawSlice_ = false;
  bool key_ = false;
};

}  // namespace tilpaxo::nsvmux
