#include "nsvmux/nsv_muxer.h"

#include <gtest/gtest.h>

#include "nsv_parse.h"

namespace tilpaxo::nsvmux {
namespace {

using tilpaxo::testing::FrameSeen;
using tilpaxo::testing::ParseNsv;

MuxLayout Layout(bool audio) {
  MuxLayout l;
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

Muxed Mux(bool audioFirst, bool withAudio = true) {
  Muxed m;
  NsvMuxer muxer(Layout(withAudio), [&](std::span<const uint8_t> b) {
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
  const Muxed m = Mux(false);
  bool complete = false;
  const std::vector<FrameSeen> frames = ParseNsv(m.bytes, 0, &complete);
  ASSERT_TRUE(complete);
  // Audio outlasts the pictures: frames 10..12 carry only audio (the last audio frame starts at
  // 15 * 1152 / 44100 = 392 ms, in frame 11).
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
    // Every audio frame sits in the frame whose 1/30 s span holds its first sample.
    ASSERT_EQ(f.audio.size() % 417, 0u);
    for (size_t k = 0; k < f.audio.size() / 417; ++k) {
      const size_t j = audioSeen++;
      EXPECT_EQ(f.audio[k * 417], 0x80 + j);
      EXPECT_EQ(j * 1152 * 30 / 44100, i) << "audio frame " << j;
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
  // Frame 6 starts at 200 ms; its first audio frame (8) starts at 8 * 1152 / 44.1 = 209 ms.
  EXPECT_EQ(frames[0].syncOffset, 0);
  EXPECT_EQ(frames[6].syncOffset, 9);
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
