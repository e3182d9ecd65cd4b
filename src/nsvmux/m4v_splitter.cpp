#include "nsvmux/m4v_splitter.h"

namespace tilpaxo::nsvmux {
namespace {
constexpr uint8_t kPictureStartCode = 0xB6;
}

void M4vSplitter::Scan() {
  for (;;) {
    const uint8_t* data = buffer_.Data();
    const size_t size = buffer_.Size();
    const size_t pos = FindStartCode(data, scan_, size);
    if (pos + 4 >= size) {
      scan_ = ResumeAt(pos, size);
      return;
    }
    if (sawPicture_ && pos > 0) {
      ready_.push_back({buffer_.Take(pos), key_});
      sawPicture_ = false;
      scan_ = 0;
      continue;
    }
    if (data[pos + 3] == kPictureStartCode) {
      sawPicture_ = true;
      key_ = (data[pos + 4] >> 6) == 0;
    }
    scan_ = pos + 3;
  }
}

void M4vSplitter::Finish() {
  // A start code left pending at the very end (an end code) opens no picture: it is dropped.
  const size_t pending = FindStartCode(buffer_.Data(), scan_, buffer_.Size());
  if (sawPicture_) ready_.push_back({buffer_.Take(pending > 0 ? pending : buffer_.Size()), key_});
  buffer_.Drop(buffer_.Size());
  sawPicture_ = false;
  scan_ = 0;
}

}  // namespace tilpaxo::nsvmux
