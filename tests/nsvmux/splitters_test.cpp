/*
 * Checks that the three splitters cut raw MPEG-4, H.264 and MP3 streams into the same units
 * however the bytes are chopped up on arrival. Each test joins small hand-made pieces into a
 * stream, feeds it whole and in short steps, and compares the units with the pieces they came
 * from. The order is always Feed until the bytes run out, then Finish, then Ready. Steps of one or
 * a few bytes make start codes and headers straddle two calls.
 */
#include <gtest/gtest.h>

#include <vector>

#include "nsvmux/h264_splitter.h"
#include "nsvmux/m4v_splitter.h"
#include "nsvmux/mp3_splitter.h"

namespace tilpaxo::nsvmux {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Join(const std::vector<Bytes>& parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Feeds the stream whole, or in pieces of `step` bytes, and collects the units.
template <typename Splitter>
std::vector<VideoUnit> SplitVideo(const Bytes& stream, size_t step) {
  Splitter s;
  for (size_t at = 0; at < stream.size(); at += step)
    s.Feed({stream.data() + at, std::min(step, stream.size() - at)});
  // A unit ends where the next one begins, so the last one has no such end in the stream and is
  // complete only after this call.
  s.Finish();
  // Copies the units out, since the splitter that holds them is destroyed on return.
  return {s.Ready().begin(), s.Ready().end()};
}

// Headers, an I picture, two P pictures, then a group with its own headers and an I picture.
TEST(M4vSplitter, CutsBeforeTheHeadersOfEachPictureAndTellsKeyFrames) {
  const Bytes headers = {0, 0, 1, 0xB0, 1, 0, 0, 1, 0xB5, 0x89, 0, 0, 1, 0x20, 0x08, 0x44};
  const Bytes intra = {0, 0, 1, 0xB6, 0x10, 0x22, 0x33, 0x00, 0x00, 0x02};
  const Bytes p1 = {0, 0, 1, 0xB6, 0x50, 0x11};
  // The two closing zeros run into the 00 00 01 of the headers that follow and must stay with this
  // picture.
  const Bytes p2 = {0, 0, 1, 0xB6, 0x51, 0x00, 0x00};
  const Bytes group = {0, 0, 1, 0xB3, 0x00, 0x10};
  const Bytes intra2 = {0, 0, 1, 0xB6, 0x20, 0x99};
  const Bytes end = {0, 0, 1, 0xB1};
  const Bytes stream = Join({headers, intra, p1, p2, headers, group, intra2, end});
  for (size_t step : {stream.size(), size_t{1}, size_t{3}, size_t{7}}) {
    const auto units = SplitVideo<M4vSplitter>(stream, step);
    ASSERT_EQ(units.size(), 4u) << step;
    EXPECT_EQ(units[0].data, Join({headers, intra})) << step;
    EXPECT_EQ(units[1].data, p1);
    EXPECT_EQ(units[2].data, p2);
    // The end code opens no picture and is left out.
    EXPECT_EQ(units[3].data, Join({headers, group, intra2}));
    EXPECT_TRUE(units[0].key);
    EXPECT_FALSE(units[1].key);
    EXPECT_FALSE(units[2].key);
    EXPECT_TRUE(units[3].key);
  }
}

TEST(H264Splitter, CutsAccessUnitsAndKeepsFourByteStartCodesWithTheirUnit) {
  const Bytes sps = {0, 0, 0, 1, 0x67, 0x42, 0x00, 0x1E};
  const Bytes pps = {0, 0, 0, 1, 0x68, 0xCE, 0x3C};
  // The low five bits of the byte after a start code give the unit type: 0x65 is 5, an IDR slice
  // and so a key picture, and 0x41 is 1, an ordinary slice.
  const Bytes idr = {0, 0, 1, 0x65, 0x88, 0x84, 0x00, 0x00, 0x03};
  const Bytes slice = {0, 0, 1, 0x41, 0x9A, 0x02};
  // A second slice of the same picture: first_mb_in_slice is not 0 (first bit 0).
  const Bytes slice2 = {0, 0, 1, 0x41, 0x40, 0x33};
  const Bytes aud = {0, 0, 0, 1, 0x09, 0xF0};
  const Bytes nonIdr = {0, 0, 0, 1, 0x41, 0x9B, 0x07};
  // No header stands between idr and slice, so only the set first bit of 0x9A, meaning first
  // macroblock 0, shows that a new picture begins. Later the aud and the second sps open a unit
  // ahead of their slice.
  const Bytes stream = Join({sps, pps, idr, slice, slice2, aud, nonIdr, sps, pps, idr});
  for (size_t step : {stream.size(), size_t{1}, size_t{2}, size_t{5}}) {
    const auto units = SplitVideo<H264Splitter>(stream, step);
    ASSERT_EQ(units.size(), 4u) << step;
    EXPECT_EQ(units[0].data, Join({sps, pps, idr})) << step;
    EXPECT_EQ(units[1].data, Join({slice, slice2})) << step;
    EXPECT_EQ(units[2].data, Join({aud, nonIdr})) << step;
    EXPECT_EQ(units[3].data, Join({sps, pps, idr})) << step;
    EXPECT_TRUE(units[0].key);
    EXPECT_FALSE(units[1].key);
    EXPECT_FALSE(units[2].key);
    EXPECT_TRUE(units[3].key);
  }
}

// Builds a frame of `size` bytes, at least 4 for the header. The size is not derived from b1 and
// b2, so a caller that wants a splittable frame has to pass the length they imply.
Bytes Mp3Frame(uint8_t b1, uint8_t b2, size_t size, uint8_t fill) {
  Bytes f(size, fill);
  f[0] = 0xFF;
  f[1] = b1;
  f[2] = b2;
  f[3] = 0x64;
  return f;
}

TEST(Mp3Splitter, SplitsFramesByTheirHeadersAndSkipsWhatIsNoFrame) {
  struct HeaderCase {
    uint8_t b1, b2;
    uint32_t bytes, rate, samples;
  } headers[] = {
      {0xFB, 0x90, 417, 44100, 1152},  // MPEG-1 128 kb/s 44.1 kHz
      {0xFB, 0x92, 418, 44100, 1152},  // the same with padding
      {0xFB, 0xE4, 960, 48000, 1152},  // MPEG-1 320 kb/s 48 kHz
      {0xF3, 0x80, 208, 22050, 576},   // MPEG-2 64 kb/s 22.05 kHz
      {0xE3, 0x80, 417, 11025, 576},   // MPEG-2.5 64 kb/s 11.025 kHz
  };
  for (const HeaderCase& h : headers) {
    const Bytes frame = Mp3Frame(h.b1, h.b2, 4, 0);
    const auto parsed = ParseMp3Header(frame.data());
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->frameBytes, h.bytes);
    EXPECT_EQ(parsed->sampleRate, h.rate);
    EXPECT_EQ(parsed->samples, h.samples);
  }
  // Each header breaks one rule: the first names Layer II, the second has the reserved sample rate
  // index 3, and the third has bitrate index 0, from which no frame length can be computed.
  const uint8_t layer2[4] = {0xFF, 0xFD, 0x90, 0x64};
  const uint8_t badRate[4] = {0xFF, 0xFB, 0x9C, 0x64};
  const uint8_t freeFormat[4] = {0xFF, 0xFB, 0x00, 0x64};
  EXPECT_FALSE(ParseMp3Header(layer2));
  EXPECT_FALSE(ParseMp3Header(badRate));
  EXPECT_FALSE(ParseMp3Header(freeFormat));

  const Bytes a = Mp3Frame(0xFB, 0x90, 417, 0x11);
  const Bytes b = Mp3Frame(0xFB, 0x92, 418, 0x22);
  const Bytes junk = {'I', 'D', '3', 0x04, 0x00};
  const Bytes cut(a.begin(), a.begin() + 100);
  const Bytes stream = Join({junk, a, b, a, cut});
  for (size_t step : {stream.size(), size_t{1}, size_t{64}}) {
    Mp3Splitter s;
    for (size_t at = 0; at < stream.size(); at += step)
      s.Feed({stream.data() + at, std::min(step, stream.size() - at)});
    s.Finish();
    ASSERT_EQ(s.Ready().size(), 3u) << step;
    EXPECT_EQ(s.Ready()[0].data, a);
    EXPECT_EQ(s.Ready()[1].data, b);
    EXPECT_EQ(s.Ready()[2].data, a);
    EXPECT_EQ(s.Ready()[1].samples, 1152u);
    // The 5 junk bytes in front and the 100 bytes of the unfinished last frame add up to 105
    // skipped bytes, whatever the step.
    EXPECT_EQ(s.SkippedBytes(), junk.size() + cut.size()) << step;
  }
}

}  // namespace
}  // namespace tilpaxo::nsvmux
