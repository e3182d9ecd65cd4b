/*
 * Checks the byte layout of NSV frames at two levels: the five-byte length field and the header
 * sizes, then whole frames from the two builders. Expected bytes are written out by hand instead
 * of being computed by the code under test. The last test walks up to the fields' limits and one
 * step past them.
 */
#include "nsv/nsv_layout.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "nsv/nsv_frame_writer.h"

namespace tilpaxo {
namespace {

using Bytes = std::vector<uint8_t>;

// The five bytes that end both headers, worked out by hand from the field's description: the aux
// count in the low nibble of the first byte, the video length in the 20 bits above it.
TEST(NsvLayout, LengthBytesBothWays) {
  // The first three bytes hold the video length times 16 plus the aux count, the last two the
  // audio length, both little-endian. In the worked example 282 is 0x11A, which with count 1 makes
  // 0x0011A1, stored as A1 11 00, and 32 follows as 20 00.
  const struct {
    const char* name;
    NsvLengths lengths;
    std::array<uint8_t, 5> bytes;
  } cases[] = {
      {"nothing", {0, 0, 0}, {0x00, 0x00, 0x00, 0x00, 0x00}},
      {"the spliced frame of the worked example", {1, 282, 32}, {0xA1, 0x11, 0x00, 0x20, 0x00}},
      {"every bit", {15, 0xFFFFF, 0xFFFF}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"lowest video bit", {0, 1, 0}, {0x10, 0x00, 0x00, 0x00, 0x00}},
      {"highest video bit", {0, 0x80000, 0}, {0x00, 0x00, 0x80, 0x00, 0x00}},
      {"aux count alone", {7, 0, 0x0102}, {0x07, 0x00, 0x00, 0x02, 0x01}},
      {"video length across three bytes", {2, 0x12345, 0x0100}, {0x52, 0x34, 0x12, 0x00, 0x01}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecodeNsvLengths(c.bytes.data()), c.lengths);
    std::array<uint8_t, 6> written{};
    written[5] = 0xAA;
    EXPECT_EQ(EncodeNsvLengths(written.data(), c.lengths), written.data() + 5);
    EXPECT_TRUE(std::equal(c.bytes.begin(), c.bytes.end(), written.begin()));
    EXPECT_EQ(written[5], 0xAA);  // nothing past the field
  }
}

// Four bytes must be readable: the 24-byte sync header is told by all of NSVs, while EF BE alone
// marks the 7-byte one and the two bytes after it do not matter. 0 means that neither header
// starts here.
TEST(NsvLayout, HeaderSizeFromTheFirstBytes) {
  const struct {
    std::array<uint8_t, 4> first;
    size_t size;
  } cases[] = {
      {{'N', 'S', 'V', 's'}, 24},    {{0xEF, 0xBE, 0x00, 0x00}, 7}, {{0xEF, 0xBE, 'S', 'V'}, 7},
      {{'N', 'S', 'V', 'f'}, 0},     {{'n', 's', 'v', 's'}, 0},     {{0xEF, 0xBF, 0x00, 0x00}, 0},
      {{0xBE, 0xEF, 0x00, 0x00}, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NsvHeaderSize(c.first.data()), c.size) << std::string(c.first.begin(), c.first.end());
  }
}

TEST(NsvFrameWriter, SyncFrameByteForByte) {
  const NsvSyncFields sync{.videoFourcc = "XVID",
                           .audioFourcc = "MP3 ",
                           .width = 320,
                           .height = 240,
                           .frameRate = 30,
                           .syncOffset = -2};
  // The aux chunk counts toward the video length: 2 bytes of size, 4 of type and 1 of data, plus 2
  // of video, make 9. With one chunk the field starts with 9 * 16 + 1 = 0x91.
  const Bytes frame = BuildNsvSyncFrame(sync, {{"AB12", {9}}}, Bytes{1, 2}, Bytes{3});
  const Bytes expected = {
      'N',  'S',  'V',  's',  'X',  'V', 'I', 'D', 'M', 'P', '3', ' ',  // markers, format codes
      0x40, 0x01, 0xF0, 0x00, 30,                                       // 320 x 240, 30 fps
      0xFE, 0xFF,                                                       // sync offset -2
      0x91, 0x00, 0x00, 0x01, 0x00,          // one aux chunk, video length 9, audio length 1
      0x01, 0x00, 'A',  'B',  '1',  '2', 9,  // the chunk
      1,    2,    3};
  EXPECT_EQ(frame, expected);
}

TEST(NsvFrameWriter, NonSyncFrameByteForByte) {
  EXPECT_EQ(BuildNsvNonSyncFrame({}, {}, {}), (Bytes{0xEF, 0xBE, 0, 0, 0, 0, 0}));

  Bytes expected = {0xEF, 0xBE, 0x61, 0x01, 0x00, 0x02, 0x00,  // one aux chunk, video 22, audio 2
                    0x00, 0x00, 'S',  'U',  'B',  'T'};        // an empty chunk
  expected.resize(expected.size() + 16, 5);
  expected.push_back(7);
  expected.push_back(8);
  EXPECT_EQ(BuildNsvNonSyncFrame({{"SUBT", {}}}, Bytes(16, 5), Bytes{7, 8}), expected);
}

// The length fields' limits: at a limit the frame is built, one past it the writer refuses.
TEST(NsvFrameWriter, RefusesWhatTheFieldsCannotHold) {
  const std::vector<NsvAuxChunk> fifteen(15, NsvAuxChunk{"AUXA", {}});
  const std::vector<NsvAuxChunk> sixteen(16, NsvAuxChunk{"AUXA", {}});
  const NsvAuxChunk tenBytes{"AUXA", Bytes(10)};
  // The aux count has 4 bits, the video length 20, audio and chunk sizes 16 each. The ten-byte
  // chunk takes 16 with its header, so 0xFFFFF - 16 bytes of video still fit and one more does
  // not. The largest chunk needs 0xFFFF + 6 bytes, far below the video limit, so its own size
  // field is what stops the case after it.
  const struct {
    const char* name;
    std::vector<NsvAuxChunk> aux;
    size_t video;
    size_t audio;
    bool fits;
  } cases[] = {
      {"15 aux chunks", fifteen, 0, 0, true},
      {"16 aux chunks", sixteen, 0, 0, false},
      {"largest video", {}, 0xFFFFF, 0, true},
      {"video one byte over", {}, 0x100000, 0, false},
      {"largest video with a chunk", {tenBytes}, 0xFFFFF - 16, 0, true},
      {"the chunk's header counts", {tenBytes}, 0xFFFFF - 15, 0, false},
      {"largest audio", {}, 0, 0xFFFF, true},
      {"audio one byte over", {}, 0, 0x10000, false},
      {"largest aux chunk", {{"AUXA", Bytes(0xFFFF)}}, 0, 0, true},
      {"aux chunk one byte over", {{"AUXA", Bytes(0x10000)}}, 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes video(c.video);
    const Bytes audio(c.audio);
    if (c.fits) {
      EXPECT_NO_THROW(BuildNsvNonSyncFrame(c.aux, video, audio));
      EXPECT_NO_THROW(BuildNsvSyncFrame({}, c.aux, video, audio));
    } else {
      EXPECT_THROW(BuildNsvNonSyncFrame(c.aux, video, audio), std::length_error);
      EXPECT_THROW(BuildNsvSyncFrame({}, c.aux, video, audio), std::length_error);
    }
  }
  // A fourcc that is not four characters long is a different error from a size that does not fit.
  EXPECT_THROW(BuildNsvSyncFrame({.videoFourcc = "XVI"}, {}, {}, {}), std::invalid_argument);
  EXPECT_THROW(BuildNsvNonSyncFrame({{"SUBTITLE", {}}}, {}, {}), std::invalid_argument);
}

}  // namespace
}  // namespace tilpaxo
