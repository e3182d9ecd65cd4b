#include "nsvmux/nsv_muxer.h"

#include <gtest/gtest.h>

#include "nsv_parse.h"

namespace tilpaxo::nsvmux {
namespace {

using tilpaxo::testing::FrameSeen;
using tilpaxo::testing::ParseNsv;

MuxLayout Layout(bool audio, uint32_t delaySamples = 0) {
  MuxLayout l;
  l.audioDelaySamples = delaySamples;
  l.videoFourcc = "XVID";
  l.audioFourcc = audio ? "MP3 " : "NONE";
  l.width = 320;
  l.height = 240;
  l.rate = *ParseRate("30");
  return l;
}

VideoUnit Picture(size_t index, bool key) {
  return {std::vector<uint8_t>(10 + index, static_cast<uint8_t>(index)), key};
}

AudioUnit Sound(size_t index) {
  return {std::vector<uint8_t>(417, static_cast<uint8_t>(0x80 + index)), 44100, 1152};
}

// 10 pictures (keys at 0 and 6) at 30 fps last 333 ms; 16 audio frames of 26.1 ms last 418 ms.
struct Muxed {
  std::vector<uint8_t> bytes;
  MuxCounts counts;
};

Muxed Mux(bool audioFirst, bool withAudio = true, uint32_t delaySamples = 0) {
  Muxed m;
  NsvMuxer muxer(Layout(withAudio, delaySamples), [&](std::span<const uint8_t> b) {
    m.bytes.insert(m.bytes.end(), b.begin(), b.end());
  });
  auto video = [&] {
    for (size_t i = 0; i < 10; ++i) muxer.AddVideo(Picture(i, i == 0 || i == 6));
    muxer.EndVideo();
  };
  auto audio = [&] {
    if (withAudio)
      for (size_t j = 0; j < 16; ++j) muxer.AddAudio(Sound(j));
    muxer.EndAudio();
  };
  if (audioFirst) {
    audio();
    video();
  } else {
    video();
    audio();
  }
  m.counts = muxer.Counts();
  return m;
}

TEST(NsvMuxer, OnePicturePerFrameWithTheAudioOfItsSpanAndSyncAtKeyFrames) {
  // With an encoder lead-in, audio frame j holds sound from (j * 1152 - delay) / 44100 s on: the
  // lead-in goes out with the first picture and the sync offsets tell the decoder it comes early.
  const struct {
    uint32_t delay;
    int16_t offsetAt0;  // ms: audio time of frame 0's first sample against the picture
    int16_t offsetAt6;  // frame 6 starts at 200 ms
  } cases[] = {
      // Frame 6's first audio frame is 8, at 8 * 1152 / 44.1 = 209 ms.
      {0, 0, 9},
      // 1105 samples are 25.06 ms; frame 6's first audio frame is 9, at 210.0 ms.
      {1105, -25, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.delay);
    const Muxed m = Mux(false, true, c.delay);
    bool complete = false;
    const std::vector<FrameSeen> frames = ParseNsv(m.bytes, 0, &complete);
    ASSERT_TRUE(complete);
    // Audio outlasts the pictures: frames 10 and 11 carry only audio (the last audio frame starts
    // at 392 ms, or 367 ms with the lead-in taken off, both in frame 11).
    ASSERT_EQ(frames.size(), 12u);
    EXPECT_EQ(m.counts.frames, 12u);
    EXPECT_EQ(m.counts.videoFrames, 10u);
    EXPECT_EQ(m.counts.syncFrames, 2u);
    EXPECT_EQ(m.counts.bytes, m.bytes.size());

    size_t audioSeen = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
      const FrameSeen& f = frames[i];
      EXPECT_EQ(f.sync, i == 0 || i == 6) << i;
      if (i < 10) {
        EXPECT_EQ(f.video, Picture(i, false).data) << i;
      } else {
        EXPECT_TRUE(f.video.empty()) << i;
      }
      // Every audio frame sits in the frame whose 1/30 s span holds its first sound sample.
      ASSERT_EQ(f.audio.size() % 417, 0u);
      for (size_t k = 0; k < f.audio.size() / 417; ++k) {
        const size_t j = audioSeen++;
        EXPECT_EQ(f.audio[k * 417], 0x80 + j);
        const long sound = static_cast<long>(j * 1152) - static_cast<long>(c.delay);
        EXPECT_EQ(sound <= 0 ? 0 : static_cast<size_t>(sound) * 30 / 44100, i)
            << "audio frame " << j;
      }
      if (f.sync) {
        EXPECT_EQ(f.videoFourcc, "XVID");
        EXPECT_EQ(f.audioFourcc, "MP3 ");
        EXPECT_EQ(f.width, 320);
        EXPECT_EQ(f.height, 240);
        EXPECT_EQ(f.rateCode, 30);
      }
    }
    EXPECT_EQ(audioSeen, 16u);
    EXPECT_EQ(frames[0].syncOffset, c.offsetAt0);
    EXPECT_EQ(frames[6].syncOffset, c.offsetAt6);
  }
}

TEST(NsvMuxer, TheOrderInWhichTheStreamsArriveChangesNoByte) {
  EXPECT_EQ(Mux(true).bytes, Mux(false).bytes);
}

TEST(NsvMuxer, WithoutAudioFramesCarryPicturesOnly) {
  const Muxed m = Mux(false, false);
  const auto frames = ParseNsv(m.bytes);
  ASSERT_EQ(frames.size(), 10u);
  for (const FrameSeen& f : frames) EXPECT_TRUE(f.audio.empty());
  EXPECT_EQ(frames[0].audioFourcc, "NONE");
  EXPECT_EQ(frames[0].syncOffset, 0);
}

TEST(NsvMuxer, TheFirstFrameIsASyncFrameEvenWithoutAKeyPicture) {
  std::vector<uint8_t> bytes;
  NsvMuxer muxer(Layout(false), [&](std::span<const uint8_t> b) {
    bytes.insert(bytes.end(), b.begin(), b.end());
  });
  muxer.AddVideo(Picture(0, false));
  muxer.AddVideo(Picture(1, false));
  muxer.EndVideo();
  muxer.EndAudio();
  const auto frames = ParseNsv(bytes);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_TRUE(frames[0].sync);
  EXPECT_FALSE(frames[1].sync);
}

TEST(NsvMuxer, RefusesAPictureOverTheTwentyBitVideoLength) {
  NsvMuxer muxer(Layout(false), [](std::span<const uint8_t>) {});
  EXPECT_THROW(muxer.AddVideo({std::vector<uint8_t>(0x100000), true}), MuxError);
  EXPECT_NO_THROW(muxer.AddVideo({std::vector<uint8_t>(0xFFFFF), true}));
}

}  // namespace
}  // namespace tilpaxo::nsvmux
