#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <vector>

namespace tilpaxo::nsvmux {

// One coded picture, as it goes into one NSV frame.
struct VideoUnit {
  std::vector<uint8_t> data;
  bool key = false;
};

// One compressed audio frame.
struct AudioUnit {
  std::vector<uint8_t> data;
  uint32_t sampleRate = 0;
  uint32_t samples = 0;
};

// Bytes that arrive in pieces, consumed from the front; compacted now and then so that taking
// units off the front stays cheap.
class ByteQueue {
 public:
  void Append(std::span<const uint8_t> bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  }
  size_t Size() const { return bytes_.size() - start_; }
  const uint8_t* Data() const { return bytes_.data() + start_; }
  std::vector<uint8_t> Take(size_t count);
  void Drop(size_t count);

 private:
  void Compact();
  std::vector<uint8_t> bytes_;
  size_t start_ = 0;
};

// Position of the next "00 00 01" at or after `from`, or `size` when there is none.
size_t FindStartCode(const uint8_t* data, size_t from, size_t size);

// Splits a video elementary stream into pictures as its bytes arrive.
class VideoSplitter {
 public:
  virtual ~VideoSplitter() = default;
  virtual void Feed(std::span<const uint8_t> bytes) = 0;
  // The stream has ended: the rest becomes the last unit.
  virtual void Finish() = 0;
  std::deque<VideoUnit>& Ready() { return ready_; }

 protected:
  std::deque<VideoUnit> ready_;
};

}  // namespace tilpaxo::nsvmux
