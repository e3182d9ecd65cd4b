#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>

#include "nsvmux/elementary_units.h"
#include "nsvmux/frame_rate_code.h"

namespace tilpaxo::nsvmux {

struct MuxLayout {
  std::string videoFourcc = "XVID";
  std::string audioFourcc = "NONE";  // "NONE": no audio units are expected
  uint16_t width = 0;
  uint16_t height = 0;
  RateChoice rate;
  // Samples the audio encoder puts before the sound (its delay plus the decoder's): a decoder
  // plays them first, so they belong before the picture they precede.
  uint32_t audioDelaySamples = 0;
};

struct MuxCounts {
  uint64_t frames = 0;
  uint64_t syncFrames = 0;
  uint64_t videoFrames = 0;
  uint64_t keyFrames = 0;
  uint64_t audioUnits = 0;
  uint64_t bytes = 0;
};

// A coded picture or an audio block that NSV cannot carry.
class MuxError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Interleaves pictures and audio frames into NSV frames as they arrive: one picture per frame,
// the audio frames that start within the picture's time span, a sync frame at every key frame.
// Audio that outlasts the video goes out in frames without a picture, so it keeps its time.
class NsvMuxer {
 public:
  using Sink = std::function<void(std::span<const uint8_t>)>;
  NsvMuxer(MuxLayout layout, Sink sink);

  void AddVideo(VideoUnit unit);
  void AddAudio(AudioUnit unit);
  void EndVideo();
  void EndAudio();
  const MuxCounts& Counts() const { return counts_; }

 private:
  struct TimedAudio {
    AudioUnit unit;
    int64_t firstSample;  // in the sound's own time: the encoder delay is taken off
    uint64_t frame;       // index of the NSV frame whose time span holds the first sample
  };
  void Emit();
  bool AudioReadyFor(uint64_t frame) const;
  int16_t SyncOffsetMs(uint64_t frame) const;

  MuxLayout layout_;
  Sink sink_;
  std::deque<VideoUnit> video_;
  std::deque<TimedAudio> audio_;
  bool videoEnded_ = false;
  bool audioEnded_ = false;
  uint64_t nextSample_ = 0;  // first sample of the next audio frame to arrive, as encoded
  uint32_t sampleRate_ = 0;  // of the first audio frame; later frames keep its clock
  MuxCounts counts_;
};

}  // namespace tilpaxo::nsvmux
