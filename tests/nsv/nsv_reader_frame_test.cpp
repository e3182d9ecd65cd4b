/*
 * Checks what ReadFrame hands out, when it splices a pending subtitle into a frame, and how it
 * reports the end. The tests build frames in memory, write them to a temp file, open it with the
 * lock and compare FrameBuffer with the bytes they built. A subtitle is set after Open and before
 * the read meant to take it; the first frame without aux chunks that can hold the chunk takes it,
 * and Pending turns false. A file has to begin with a sync frame long enough for Open to accept,
 * which LeadFrame supplies.
 */
#include <gtest/gtest.h>

#include <string>

#include "nsv/nsv_reader.h"
#include "nsv_fixture.h"
#include "temp_dir.h"

namespace tilpaxo::testing {
namespace {

// A sync frame big enough for the scan to accept the file on its own, carrying one aux chunk so
// that a pending subtitle passes it by.
Bytes LeadFrame() {
  // 24 header bytes, 16 for the aux chunk (6 + 10), 2100 of video and 50 of audio make 2190, more
  // than the 2000 that Open wants to see ahead of it.
  return SyncFrame(XvidSync(), 2100, 50, {{"AUXA", Pattern(10, 8)}});
}

// Each frame read, as a list of buffers; stops at the first result below 7.
std::vector<Bytes> ReadAll(TNSVReader& reader) {
  std::vector<Bytes> frames;
  // 7 is the length of a bare non-sync header, the smallest frame there is, so a lower result
  // cannot be a frame.
  for (int32_t got = reader.ReadFrame(); got >= 7; got = reader.ReadFrame()) {
    EXPECT_EQ(static_cast<size_t>(got), reader.FrameBuffer().size());
    frames.push_back(reader.FrameBuffer());
  }
  return frames;
}

class NsvReaderFrames : public ::testing::Test {
 protected:
  // Writes the frames one after another and opens them with the lock.
  void OpenFrames(const std::vector<Bytes>& frames) {
    Bytes file;
    for (const Bytes& frame : frames) file.insert(file.end(), frame.begin(), frame.end());
    // Expects offset 0, so the first frame must be a sync frame. A failed ASSERT leaves only this
    // helper; the calling test runs on.
    ASSERT_EQ(reader.Open(dir.Write("frames.nsv", file), true), 0);
  }

  // Declared before the reader, so the reader is destroyed first, while the directory object still
  // exists.
  TempDir dir;
  TNSVReader reader;
};

TEST_F(NsvReaderFrames, FramesComeBackByteForByteThenTheEnd) {
  // The sizes reach the edges: a bare header, an aux chunk without data, and 65535 audio bytes,
  // the most a 16-bit length can state.
  const std::vector<Bytes> frames = {
      LeadFrame(),
      NonSyncFrame(300, 20),
      NonSyncFrame(0, 0),
      NonSyncFrame(40, 0, {{"AUXB", Pattern(3)}, {"AUXC", {}}}),
      SyncFrame(XvidSync(), 0, 700),
      NonSyncFrame(0, 65535),
  };
  OpenFrames(frames);
  EXPECT_EQ(ReadAll(reader), frames);
  // Reaching the end empties the buffer but does not close the file.
  EXPECT_TRUE(reader.IsOpen());
  EXPECT_TRUE(reader.FrameBuffer().empty());
  EXPECT_EQ(reader.ReadFrame(), 0);  // and again
}

// The lock matters to Open alone: ReadFrame hands out a frame of 30 fps VP62 from a file locked at
// 25 fps.
TEST_F(NsvReaderFrames, FormatChangeInsideAFilePassesThrough) {
  NsvSyncFields other = XvidSync();
  other.frameRate = 30;
  other.videoFourcc = "VP62";
  const std::vector<Bytes> frames = {LeadFrame(), SyncFrame(other, 100, 10)};
  OpenFrames(frames);
  EXPECT_EQ(ReadAll(reader), frames);
}

TEST_F(NsvReaderFrames, SpliceOfTheWorkedExample) {
  OpenFrames({LeadFrame(), NonSyncFrame(256, 32)});
  ASSERT_EQ(reader.ReadFrame(), static_cast<int32_t>(LeadFrame().size()));

  reader.Subtitle = PendingSubtitle("lt", "hi", 100);
  // 2 + 2 text bytes, two terminators and a 12-byte trailer make 18. The chunk adds 8 bytes of
  // lengths and type, so the frame grows by 26, from 7 + 256 + 32 = 295 to 321, and the video
  // length from 256 to 282.
  ASSERT_EQ(reader.Subtitle.PayloadLength, 18);
  ASSERT_EQ(reader.ReadFrame(), 321);
  const Bytes expectedStart = {
      0xEF, 0xBE, 0xA1, 0x11, 0x00, 0x20, 0x00,                          // header, V' = 282
      0x14, 0x00, 0x53, 0x55, 0x42, 0x54, 0x12, 0x00, 0x6C, 0x74, 0x00,  // chunk: lengths, "lt"
      0x68, 0x69, 0x00, 0x00, 0x00, 0x64, 0x00, 0x00, 0x00, 0x7F, 0xFF,  // "hi", trailer
      0xFF, 0xFF, 0xFF, 0x00};
  const Bytes& got = reader.FrameBuffer();
  ASSERT_EQ(got.size(), 321u);
  EXPECT_EQ(Bytes(got.begin(), got.begin() + 33), expectedStart);
  EXPECT_EQ(Bytes(got.begin() + 33, got.end()), Concat({Pattern(256, 3), Pattern(32, 4)}));
  EXPECT_FALSE(reader.Subtitle.Pending);
  EXPECT_EQ(reader.ReadFrame(), 0);
}

TEST_F(NsvReaderFrames, SyncFrameTakesTheSubtitleAndKeepsItsFirst19Bytes) {
  NsvSyncFields sync = XvidSync();
  sync.syncOffset = 0x1234;
  const Bytes file = SyncFrame(sync, 2500, 77);
  OpenFrames({file});
  reader.Subtitle = PendingSubtitle("lithuanian", "labas", 300);
  // Copied before the read, because ReadFrame changes reader.Subtitle when it splices.
  const TSUBT subtitle = reader.Subtitle;

  // The payload is 10 + 5 + 14 = 29, so the frame grows by 37 bytes. The lengths that change come
  // after byte 19, so the sync offset and all before it must stay as they were.
  const Bytes expected = SyncFrame(sync, 2500, 77, {SubtitleChunk("lithuanian", "labas", 300)});
  ASSERT_EQ(reader.ReadFrame(), static_cast<int32_t>(file.size() + subtitle.PayloadLength + 8));
  EXPECT_EQ(reader.FrameBuffer(), expected);
  EXPECT_TRUE(std::equal(file.begin(), file.begin() + 19, reader.FrameBuffer().begin()));
  EXPECT_FALSE(reader.Subtitle.Pending);
}

TEST_F(NsvReaderFrames, SubtitleWaitsPastFramesWithAuxChunks) {
  const std::vector<Bytes> frames = {
      LeadFrame(),
      NonSyncFrame(30, 5, {{"AUXB", Pattern(4)}}),
      SyncFrame(XvidSync(), 12, 0, {{"AUXC", {}}, {"AUXD", Pattern(2)}}),
      NonSyncFrame(64, 8),
      NonSyncFrame(10, 1),
  };
  OpenFrames(frames);
  reader.Subtitle = PendingSubtitle("en", "wait", 7);
  const Bytes spliced = NonSyncFrame(64, 8, {SubtitleChunk("en", "wait", 7)});

  const std::vector<Bytes> got = ReadAll(reader);
  // The last frame could hold a chunk too, but comes back unchanged: a subtitle is spliced once.
  EXPECT_EQ(got, (std::vector<Bytes>{frames[0], frames[1], frames[2], spliced, frames[4]}));
  EXPECT_FALSE(reader.Subtitle.Pending);
}

TEST_F(NsvReaderFrames, EmptyFrameWithAndWithoutSubtitle) {
  const Bytes empty = NonSyncFrame(0, 0);
  ASSERT_EQ(empty, (Bytes{0xEF, 0xBE, 0, 0, 0, 0, 0}));
  OpenFrames({LeadFrame(), empty, empty});
  ASSERT_GE(reader.ReadFrame(), 7);

  ASSERT_EQ(reader.ReadFrame(), 7);
  EXPECT_EQ(reader.FrameBuffer(), empty);

  reader.Subtitle = PendingSubtitle("", "", 0);
  ASSERT_EQ(reader.Subtitle.PayloadLength, 14);
  ASSERT_EQ(reader.ReadFrame(), 7 + 14 + 8);
  EXPECT_EQ(reader.FrameBuffer(), NonSyncFrame(0, 0, {SubtitleChunk("", "", 0)}));
  EXPECT_EQ(reader.ReadFrame(), 0);
}

TEST_F(NsvReaderFrames, FrameThatCannotHoldTheChunkPassesAndTheSubtitleWaits) {
  // 1,048,575 - 22 still fits a 22-byte chunk; one byte more does not.
  const size_t fits = 0xFFFFF - 22;
  const std::vector<Bytes> frames = {LeadFrame(), NonSyncFrame(fits + 1, 0), NonSyncFrame(fits, 0)};
  OpenFrames(frames);
  reader.Subtitle = PendingSubtitle("", "", 1);
  const Bytes spliced = NonSyncFrame(fits, 0, {SubtitleChunk("", "", 1)});

  EXPECT_EQ(ReadAll(reader), (std::vector<Bytes>{frames[0], frames[1], spliced}));
  EXPECT_FALSE(reader.Subtitle.Pending);
}

TEST_F(NsvReaderFrames, SubtitleTooLongForAChunkIsNeverSpliced) {
  const std::vector<Bytes> frames = {LeadFrame(), NonSyncFrame(10, 0)};
  OpenFrames(frames);
  // The payload, 20 + 65500 + 14 = 65534, still fits PayloadLength, but the chunk's data is two
  // bytes longer, 65536, and its 16-bit length ends at 65535.
  reader.Subtitle = PendingSubtitle(std::string(20, 'l'), std::string(65500, 't'), 1);

  EXPECT_EQ(ReadAll(reader), frames);
  EXPECT_TRUE(reader.Subtitle.Pending);
}

struct DamageCase {
  const char* name;
  Bytes tail;  // follows one good frame
};

TEST_F(NsvReaderFrames, EveryEndOrDamageGivesZeroAndKeepsTheSubtitlePending) {
  const Bytes nonSync = NonSyncFrame(100, 20);
  const Bytes sync = SyncFrame(XvidSync(), 100, 20);
  // The cuts sit one byte short of a limit: 6 of the 7 non-sync header bytes, 18 of the first 19
  // sync bytes, 23 of the 24-byte sync header, and data lacking its last byte.
  const DamageCase cases[] = {
      {"exactly at the end", {}},
      {"three bytes left", {0xEF, 0xBE, 0x00}},
      {"non-sync header cut", Bytes(nonSync.begin(), nonSync.begin() + 6)},
      {"sync header cut in its first 19 bytes", Bytes(sync.begin(), sync.begin() + 18)},
      {"sync header cut in its lengths", Bytes(sync.begin(), sync.begin() + 23)},
      {"non-sync data cut", Bytes(nonSync.begin(), nonSync.end() - 1)},
      {"sync data cut", Bytes(sync.begin(), sync.end() - 1)},
      {"bad marker", Concat({{'N', 'S', 'V', 'f'}, nonSync})},
      {"half a non-sync marker", Concat({{0xEF, 0xBF}, Bytes(nonSync.begin() + 2, nonSync.end())})},
  };
  for (const DamageCase& c : cases) {
    for (const bool pending : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (pending ? ", subtitle pending" : ""));
      TNSVReader damaged;
      ASSERT_EQ(damaged.Open(dir.Write("damaged.nsv", Concat({LeadFrame(), c.tail})), true), 0);
      ASSERT_EQ(damaged.ReadFrame(), static_cast<int32_t>(LeadFrame().size()));
      // Set only after the lead frame is read, so the damaged tail is the one frame that could
      // take it.
      if (pending) damaged.Subtitle = PendingSubtitle("lt", "x", 5);

      // A clean end and damage give the same 0, so a caller cannot tell them apart by the result.
      EXPECT_EQ(damaged.ReadFrame(), 0);
      EXPECT_TRUE(damaged.FrameBuffer().empty());
      EXPECT_TRUE(damaged.IsOpen());
      EXPECT_EQ(damaged.Subtitle.Pending, pending);
    }
  }
}

TEST_F(NsvReaderFrames, ClosedReaderReadsNothingAndKeepsFormatAndSubtitle) {
  OpenFrames({LeadFrame()});
  reader.Subtitle = PendingSubtitle("lt", "later", 5);
  const StreamFormat format = reader.Format();
  reader.Close();
  EXPECT_FALSE(reader.IsOpen());
  EXPECT_EQ(reader.ReadFrame(), 0);
  EXPECT_EQ(reader.Format(), format);
  EXPECT_TRUE(reader.Subtitle.Pending);
  reader.Close();  // closing twice is harmless
  EXPECT_FALSE(reader.IsOpen());
}

}  // namespace
}  // namespace tilpaxo::testing
