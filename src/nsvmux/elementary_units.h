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

// Splits a video elementary stream, whose units begin with "00 00 01" start codes, into pictures
// as its bytes arrive.
class VideoSplitter {
 public:
  virtual ~VideoSplitter() = default;
  void Feed(std::span<const uint8_t> bytes) {
    buffer_.Append(bytes);
    Scan();
  }
  // The stream has ended: the rest becomes the last unit.
  virtual void Finish() = 0;
  std::deque<VideoUnit>& Ready() { return ready_; }

 protected:
  // Moves every unit that is complete in buffer_ to ready_.
  virtual void Scan() = 0;
  // Where the search resumes when the start code found at `pos` (or none, pos == size) is not
  // wholly at hand yet, so that one cut by the end of the data is still seen whole.
  static size_t ResumeAt(size_t pos, size_t size) {
    return pos < size ? pos : (size >= 2 ? size - 2 : 0);
  }

  std::deque<VideoUnit> ready_;
  ByteQueue buffer_;
  size_t scan_ = 0;  // where the search for the next start code resumes
  bool key_ = false;
};

}  // namespace tilpaxo::nsvmux
