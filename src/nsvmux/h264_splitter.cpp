#include "nsvmux/h264_splitter.h"

namespace tilpaxo::nsvmux {
namespace {

bool IsSlice(uint8_t type) {
  return type == 1 || type == 5;
}

// NAL types that open a new access unit once the current one holds a slice.
bool StartsAccessUnit(uint8_t type) {
  return type == 6 || type == 7 || type == 8 || type == 9 || (type >= 14 && type <= 18);
}

}  // namespace

void H264Splitter::Scan() {
  for (;;) {
    const uint8_t* data = buffer_.Data();
    const size_t size = buffer_.Size();
    const size_t pos = FindStartCode(data, scan_, size);
    // The NAL header and the first byte of a slice header must be at hand.
    if (pos + 4 >= size) {
      scan_ = ResumeAt(pos, size);
      return;
    }
    const uint8_t type = data[pos + 3] & 0x1F;
    // A slice whose first_mb_in_slice is 0 (ue(v) coded as a single 1 bit) begins a picture.
    const bool firstSlice = IsSlice(type) && (data[pos + 4] & 0x80) != 0;
    if (sawSlice_ && (StartsAccessUnit(type) || firstSlice)) {
      // A four-byte start code belongs wholly to the unit it opens.
      const size_t cut = (pos > 0 && data[pos - 1] == 0) ? pos - 1 : pos;
      if (cut > 0) {
        ready_.push_back({buffer_.Take(cut), key_});
        sawSlice_ = false;
        key_ = false;
        scan_ = 0;
        continue;
      }
    }
    if (IsSlice(type)) {
      sawSlice_ = true;
      key_ = key_ || type == 5;
    }
    scan_ = pos + 3;
  }
}

void H264Splitter::Finish() {
  // Units after the last slice that carry no picture (end of stream) are dropped.
  if (sawSlice_) ready_.push_back({buffer_.Take(buffer_.Size()), key_});
  buffer_.Drop(buffer_.Size());
  sawSlice_ = false;
  key_ = false;
  scan_ = 0;
}

}  // namespace tilpaxo::nsvmux
