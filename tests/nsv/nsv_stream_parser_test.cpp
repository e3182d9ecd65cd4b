#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "nsv/nsv_frame_build.h"
#include "nsv/nsv_reader.h"
#include "nsv/nsv_stream_parser.h"
#include "nsv_fixture.h"
#include "temp_dir.h"

namespace tilpaxo::testing {
namespace {

std::string_view View(const Bytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Feeds `stream` in pieces of `piece` bytes; returns the frames given out, taken as they come.
std::vector<Bytes> FeedInPieces(NsvStreamParser& parser, const Bytes& stream, size_t piece) {
  std::vector<Bytes> frames;
  for (size_t at = 0; at < stream.size(); at += piece) {
    parser.Feed(View(stream).substr(at, piece));
    while (parser.HasFrame()) {
      frames.push_back(parser.Front().bytes);
      parser.PopFront();
    }
  }
  return frames;
}

const std::vector<Bytes>& LiveFrames() {
  static const std::vector<Bytes> frames{
      SyncFrame(XvidSync(), 300, 20),
      NonSyncFrame(250, 10),
      NonSyncFrame(0, 0),  // a header alone
      SyncFrame(XvidSync(), 120, 0, {{"AUXA", Pattern(9, 5)}}),
      NonSyncFrame(70, 3),
  };
  return frames;
}

TEST(NsvStreamParser, WholeFramesComeOutHoweverTheBytesArePieced) {
  // Junk before the first sync frame, as a source that joins mid-stream sends it; a stray
  // non-sync header in it is skipped too.
  Bytes stream = Concat({Pattern(37, 9), NonSyncFrame(5, 1)});
  for (const Bytes& frame : LiveFrames()) stream = Concat({stream, frame});

  for (const size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{5}, size_t{23}, size_t{24},
                             size_t{25}, size_t{333}, stream.size()}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    NsvStreamParser parser;
    EXPECT_EQ(FeedInPieces(parser, stream, piece), LiveFrames());
    EXPECT_EQ(parser.State(), NsvStreamParser::Status::Ok);
    EXPECT_EQ(parser.PartialBytes(), 0u);
  }
}

TEST(NsvStreamParser, SyncFlagFollowsTheHeader) {
  NsvStreamParser parser;
  for (const Bytes& frame : LiveFrames()) parser.Feed(View(frame));
  std::vector<bool> sync;
  while (parser.HasFrame()) {
    sync.push_back(parser.Front().sync);
    parser.PopFront();
  }
  EXPECT_EQ(sync, (std::vector<bool>{true, false, false, true, false}));
}

TEST(NsvStreamParser, PartialFrameIsNeverGivenOut) {
  const Bytes sync = SyncFrame(XvidSync(), 300, 20);
  NsvStreamParser parser;
  parser.Feed(View(sync).substr(0, sync.size() - 1));
  EXPECT_FALSE(parser.HasFrame());
  EXPECT_EQ(parser.PartialBytes(), sync.size() - 1);
  parser.Feed(View(sync).substr(sync.size() - 1));
  ASSERT_TRUE(parser.HasFrame());
  EXPECT_EQ(parser.Front().bytes, sync);
}

TEST(NsvStreamParser, BadStreamsAreGivenUpForGood) {
  struct Case {
    const char* name;
    Bytes stream;
    NsvStreamParser::Status status;
    size_t framesBefore;
  };
  const Bytes sync = SyncFrame(XvidSync(), 100, 4);
  // Junk where the next frame should start: what came before stays good.
  const Case cases[] = {
      {"junk after a frame", Concat({sync, Pattern(50, 3)}), NsvStreamParser::Status::NotAFrame, 1},
      {"no marker at all", Pattern(NsvStreamParser::kMaxScanBytes + 10, 1),
       NsvStreamParser::Status::NoSync, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NsvStreamParser parser;
    const std::vector<Bytes> frames = FeedInPieces(parser, c.stream, 4096);
    EXPECT_EQ(frames.size(), c.framesBefore);
    EXPECT_EQ(parser.State(), c.status);
    EXPECT_FALSE(parser.Problem().empty());
    // Later bytes, even a good frame, change nothing.
    EXPECT_EQ(parser.Feed(View(sync)), c.status);
    EXPECT_FALSE(parser.HasFrame());
  }
}

TEST(NsvStreamParser, FramesNobodyTakesAreDroppedUpToTheNextSyncFrame) {
  const Bytes sync = SyncFrame(XvidSync(), 100, 4);
  const Bytes other = NonSyncFrame(100, 4);
  // Room for three frames: the fourth drops them, and the non-sync frames after it go too.
  NsvStreamParser parser(3 * other.size() + 30);
  for (const Bytes* frame : {&sync, &other, &other, &other, &other, &sync, &other}) {
    parser.Feed(View(*frame));
  }
  std::vector<Bytes> left;
  while (parser.HasFrame()) {
    left.push_back(parser.Front().bytes);
    parser.PopFront();
  }
  EXPECT_EQ(left, (std::vector<Bytes>{sync, other}));
  EXPECT_EQ(parser.DroppedFrames(), 5u);
  EXPECT_EQ(parser.QueuedBytes(), 0u);
}

TEST(NsvFrameBuild, SpliceIntoAFrameInMemoryMatchesTheReaders) {
  // The reader and the live input must put a subtitle into a frame byte for byte alike.
  const Bytes lead = SyncFrame(XvidSync(), 2100, 50, {{"AUXA", Pattern(10, 8)}});
  const std::vector<Bytes> frames{SyncFrame(XvidSync(), 80, 4), NonSyncFrame(256, 32)};
  for (const Bytes& frame : frames) {
    TempDir dir;
    TNSVReader reader;
    ASSERT_EQ(reader.Open(dir.Write("f.nsv", Concat({lead, frame})), true), 0);
    ASSERT_GE(reader.ReadFrame(), 7);
    reader.Subtitle = PendingSubtitle("lt", "hi", 100);
    ASSERT_GE(reader.ReadFrame(), 7);

    TSUBT subtitle = PendingSubtitle("lt", "hi", 100);
    Bytes out;
    ASSERT_TRUE(SpliceSubtitleInto(frame, subtitle, out));
    EXPECT_EQ(out, reader.FrameBuffer());
    EXPECT_FALSE(subtitle.Pending);
  }
}

TEST(NsvFrameBuild, FrameWithAuxChunksOrNoSubtitleIsLeftAlone) {
  const Bytes withAux = NonSyncFrame(40, 2, {{"AUXA", Pattern(6, 2)}});
  TSUBT subtitle = PendingSubtitle("lt", "hi", 100);
  Bytes out{1, 2, 3};
  EXPECT_FALSE(SpliceSubtitleInto(withAux, subtitle, out));
  EXPECT_TRUE(subtitle.Pending);
  EXPECT_EQ(out, (Bytes{1, 2, 3}));

  subtitle.Pending = false;
  EXPECT_FALSE(SpliceSubtitleInto(NonSyncFrame(40, 2), subtitle, out));
  // A cut frame is never rebuilt.
  subtitle.Pending = true;
  const Bytes plain = NonSyncFrame(40, 2);
  EXPECT_FALSE(SpliceSubtitleInto(Bytes(plain.begin(), plain.end() - 1), subtitle, out));
  EXPECT_TRUE(subtitle.Pending);
}

}  // namespace
}  // namespace tilpaxo::testing
