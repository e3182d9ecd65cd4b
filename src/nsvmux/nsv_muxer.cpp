/*
 * Queues coded pictures and audio frames as they arrive and hands finished NSV frames to the sink
 * in order. Each Add or End call updates a queue or a flag and then runs Emit, which writes as
 * many frames as the queues allow. A frame waits for its picture, or for the end of the video, and
 * for proof that its span of audio is complete. Both streams must therefore be ended before the
 * queues can drain fully; an audio fourcc of NONE counts as ended from the start.
 */
#include "nsvmux/nsv_muxer.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "nsv/nsv_frame_writer.h"

namespace tilpaxo::nsvmux {

NsvMuxer::NsvMuxer(MuxLayout layout, Sink sink)
    : layout_(std::move(layout)), sink_(std::move(sink)) {
  audioEnded_ = layout_.audioFourcc == "NONE";
}

void NsvMuxer::AddVideo(VideoUnit unit) {
  if (unit.data.size() > kNsvMaxVideoLength) {
    throw MuxError("a picture of " + std::to_string(unit.data.size()) +
                   " bytes is over the 1048575 bytes an NSV frame can carry; lower the video "
                   "bitrate (--video-bitrate) or the picture size (--size)");
  }
  video_.push_back(std::move(unit));
  Emit();
}

void NsvMuxer::AddAudio(AudioUnit unit) {
  if (audioEnded_) return;
  if (unit.data.size() > kNsvMaxAudioLength) {
    throw MuxError("an audio frame of " + std::to_string(unit.data.size()) +
                   " bytes is over the 65535 bytes an NSV frame can carry");
  }
  if (sampleRate_ == 0) sampleRate_ = unit.sampleRate;
  const FrameRate& rate = layout_.rate.rate;
  // frame = floor(seconds * fps), seconds = sample / rate; exact in integers. The encoder's lead-in
  // comes before the first picture and goes out with it.
  const int64_t first =
      static_cast<int64_t>(nextSample_) - static_cast<int64_t>(layout_.audioDelaySamples);
  // At 48000 Hz and 30000/1001 fps a picture lasts 1601.6 samples: sample 4804 gives 144120000 /
  // 48048000, so frame 2, and sample 4805 gives frame 3.
  const uint64_t frame =
      first <= 0 ? 0
                 : static_cast<uint64_t>(first) * static_cast<uint64_t>(rate.num) /
                       (static_cast<uint64_t>(sampleRate_) * static_cast<uint64_t>(rate.den));
  nextSample_ += unit.samples;
  audio_.push_back({std::move(unit), first, frame});
  Emit();
}

void NsvMuxer::EndVideo() {
  videoEnded_ = true;
  Emit();
}

void NsvMuxer::EndAudio() {
  audioEnded_ = true;
  Emit();
}

bool NsvMuxer::AudioReadyFor(uint64_t frame) const {
  // Audio arrives in time order: once a frame for a later span is here, this span is complete.
  return audioEnded_ || (!audio_.empty() && audio_.back().frame > frame);
}

// Must run before Emit takes this frame's audio off the queue, because the front entry supplies
// the time. With the queue empty, the position of the next sample to arrive stands in. At 25 fps
// and 48000 Hz, frame 1 with first sample 2048 gives 42.67 - 40 = 2.67, rounded to 3 ms; audio
// that starts before its picture gives a negative value.
int16_t NsvMuxer::SyncOffsetMs(uint64_t frame) const {
  if (sampleRate_ == 0) return 0;
  const int64_t sample = audio_.empty() ? static_cast<int64_t>(nextSample_) -
                                              static_cast<int64_t>(layout_.audioDelaySamples)
                                        : audio_.front().firstSample;
  const FrameRate& rate = layout_.rate.rate;
  // Audio time of the frame's first sample, relative to the picture's own time.
  const double ms = 1000.0 * static_cast<double>(sample) / sampleRate_ -
                    1000.0 * static_cast<double>(frame) * static_cast<double>(rate.den) /
                        static_cast<double>(rate.num);
  return static_cast<int16_t>(std::clamp(std::lround(ms), -32768L, 32767L));
}

void NsvMuxer::Emit() {
  for (;;) {
    // The count of frames written is also the index of the next one, which ties each frame to its
    // time span. After the video ends, a span without audio still gets a frame while later audio
    // is queued.
    const uint64_t frame = counts_.frames;
    const bool havePicture = !video_.empty();
    if (!havePicture && !videoEnded_) return;
    if (!havePicture && audio_.empty()) return;  // both streams are over (or audio pending)
    if (!AudioReadyFor(frame)) return;

    std::vector<uint8_t> audio;
    const int16_t syncOffset = SyncOffsetMs(frame);
    // Audio of an earlier span that did not fit is still at the front, hence <= and not ==.
    // AddAudio has refused larger units, so one unit always fits an empty buffer and the queue
    // keeps moving.
    while (!audio_.empty() && audio_.front().frame <= frame &&
           audio.size() + audio_.front().unit.data.size() <= kNsvMaxAudioLength) {
      const auto& data = audio_.front().unit.data;
      audio.insert(audio.end(), data.begin(), data.end());
      audio_.pop_front();
      ++counts_.audioUnits;
    }

    VideoUnit picture;
    if (havePicture) {
      picture = std::move(video_.front());
      video_.pop_front();
    }
    // The first frame must carry the format, whatever the picture.
    const bool sync = havePicture && (picture.key || frame == 0);
    std::vector<uint8_t> bytes;
    if (sync) {
      NsvSyncFields fields;
      fields.videoFourcc = layout_.videoFourcc;
      fields.audioFourcc = layout_.audioFourcc;
      fields.width = layout_.width;
      fields.height = layout_.height;
      fields.frameRate = layout_.rate.code;
      fields.syncOffset = syncOffset;
      bytes = BuildNsvSyncFrame(fields, {}, picture.data, audio);
      ++counts_.syncFrames;
    } else {
      bytes = BuildNsvNonSyncFrame({}, picture.data, audio);
    }
    sink_(bytes);
    ++counts_.frames;
    counts_.bytes += bytes.size();
    if (havePicture) {
      ++counts_.videoFrames;
      if (picture.key) ++counts_.keyFrames;
    }
  }
}

}  // namespace tilpaxo::nsvmux
