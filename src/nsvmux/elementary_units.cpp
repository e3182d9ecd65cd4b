/*
 * Drops consumed bytes from a growing buffer at low cost and finds start codes in it.
 */
#include "nsvmux/elementary_units.h"

#include <cstring>

namespace tilpaxo::nsvmux {

std::vector<uint8_t> ByteQueue::Take(size_t count) {
  std::vector<uint8_t> out(Data(), Data() + count);
  Drop(count);
  return out;
}

void ByteQueue::Drop(size_t count) {
  start_ += count;
  Compact();
}

// Moves the remaining bytes only when more than 64 KiB and over half the buffer are consumed, so
// each move copies less than was dropped.
void ByteQueue::Compact() {
  if (start_ == bytes_.size()) {
    bytes_.clear();
    start_ = 0;
  } else if (start_ > 65536 && start_ * 2 > bytes_.size()) {
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(start_));
    start_ = 0;
  }
}

size_t FindStartCode(const uint8_t* data, size_t from, size_t size) {
  size_t pos = from + 2;
  while (pos < size) {
    // Looks for the 01 first: 00 00 00 01 from 0 hits at 3 and returns 1.
    const void* hit = std::memchr(data + pos, 0x01, size - pos);
    if (hit == nullptr) return size;
    pos = static_cast<size_t>(static_cast<const uint8_t*>(hit) - data);
    if (data[pos - 1] == 0 && data[pos - 2] == 0) return pos - 2;
    ++pos;
  }
  return size;
}

}  // namespace tilpaxo::nsvmux
