#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace tilpaxo {

// One whole NSV frame taken from a byte stream.
struct NsvFrame {
  std::vector<uint8_t> bytes;
  bool sync = false;
};

// Cuts a byte stream that arrives in pieces (a live source) into whole NSV frames, by the reader's
// rules: everything before the first "NSVs" is skipped, then every frame starts with a sync or a
// non-sync header whose lengths say where the next one starts. Each byte is copied once, into the
// frame it belongs to. The first frame given out, and the first after frames were dropped, is a
// sync frame.
class NsvStreamParser {
 public:
  // Bytes searched for the first sync marker before the stream is given up.
  static constexpr size_t kMaxScanBytes = 1 << 20;
  // Whole frames kept waiting for their taker: when the next would pass this, the waiting ones are
  // dropped and the stream resumes at its next sync frame. Room for several of the largest frames.
  static constexpr size_t kDefaultMaxQueuedBytes = size_t{8} << 20;

  enum class Status {
    Ok,
    NoSync,     // no sync marker within kMaxScanBytes
    NotAFrame,  // bytes where a frame header should start are neither marker
  };

  explicit NsvStreamParser(size_t maxQueuedBytes = kDefaultMaxQueuedBytes);

  // Takes the next bytes of the stream. Once it is not Ok, the stream is unusable: later calls
  // return the same status and take nothing.
  Status Feed(std::string_view bytes);
  Status State() const { return status_; }
  // Why the stream was given up, for a log line; empty while Ok.
  std::string Problem() const;

  bool HasFrame() const { return !frames_.empty(); }
  size_t FrameCount() const { return frames_.size(); }
  NsvFrame& Front() { return frames_.front(); }
  void PopFront();
  size_t QueuedBytes() const { return queuedBytes_; }
  // Bytes of a frame that has begun but is not whole yet (after the first sync marker).
  size_t PartialBytes() const { return partial_.size(); }
  // Frames completed since the start, taken or dropped.
  uint64_t FramesCompleted() const { return completed_; }
  // Frames dropped since the start because nobody took them in time.
  uint64_t DroppedFrames() const { return dropped_; }

 private:
  void Scan(std::string_view& bytes);
  void Take(std::string_view& bytes);
  void FrameDone();

  size_t maxQueuedBytes_;
  Status status_ = Status::Ok;
  bool scanning_ = true;
  size_t scanned_ = 0;
  std::string carry_;  // the last bytes scanned, which may begin a marker
  std::vector<uint8_t> partial_;
  size_t need_ = 0;  // what partial_ must hold before the next step
  size_t headerSize_ = 0;
  bool waitForSync_ = false;
  std::deque<NsvFrame> frames_;
  size_t queuedBytes_ = 0;
  uint64_t dropped_ = 0;
  uint64_t completed_ = 0;
};

}  // namespace tilpaxo
