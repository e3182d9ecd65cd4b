/*
 * Checks where Open finds the first sync marker, which files it refuses, and how the format lock
 * works. Open returns the marker's offset in the file, or kNoSync, kCannotOpen or kFormatDiffers,
 * and a refused file leaves the reader closed. With true as its second argument it takes over the
 * file's format; with false it compares the file's format with the one it already holds and keeps
 * that one. A false open therefore depends on what an earlier true open stored in the same reader.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "nsv/nsv_reader.h"
#include "nsv_fixture.h"
#include "temp_dir.h"

namespace tilpaxo::testing {
namespace {

// `markerAt` bytes of junk, a sync frame, then junk up to `fileSize` bytes in all.
Bytes FileWithMarkerAt(size_t markerAt, size_t fileSize, const NsvSyncFields& sync = XvidSync()) {
  // Pattern bytes never hold the marker, so the only one in the file is the one at markerAt.
  Bytes file = Concat({Pattern(markerAt, 9), SyncFrame(sync, 16, 4)});
  if (file.size() < fileSize) {
    const Bytes tail = Pattern(fileSize - file.size(), 11);
    file.insert(file.end(), tail.begin(), tail.end());
  }
  // Matters only when the frame itself runs past fileSize and has to be cut; otherwise the size is
  // already right.
  file.resize(fileSize);
  return file;
}

struct ScanCase {
  const char* name;
  size_t markerAt;
  size_t fileSize;
  int64_t expected;
};

// Blocks start 1021 bytes apart; a block is read only while more than 2000 bytes remain from its
// start. With 4043 bytes the third block (2042..3065) is the last one read; with 4042 the second.
TEST(NsvReaderOpen, ScanFindsTheFirstMarkerInsideTheBlocksItReads) {
  // Blocks are 1024 bytes long and overlap by 3, one less than the marker, so a marker across a
  // block's end lies whole in the next block. One at 1022 covers 1022 to 1025: the first block
  // ends at 1023, but the second runs from 1021 to 2044.
  const ScanCase cases[] = {
      {"at 0", 0, 4000, 0},
      {"at 0 of 2001 bytes", 0, 2001, 0},
      {"2000 bytes holding a sync frame", 0, 2000, TNSVReader::kNoSync},
      {"1500 bytes holding a sync frame", 0, 1500, TNSVReader::kNoSync},
      {"last whole in first block", 1020, 4000, 1020},
      {"starts second block", 1021, 4000, 1021},
      {"across first block's end", 1022, 4000, 1022},
      {"last whole in third, allowed block", 3062, 4043, 3062},
      {"past the last allowed block", 3063, 4043, TNSVReader::kNoSync},
      {"last whole in second block", 2041, 4042, 2041},
      {"in a block with 2000 bytes left", 2042, 4042, TNSVReader::kNoSync},
  };
  TempDir dir;
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Write("scan.nsv", FileWithMarkerAt(c.markerAt, c.fileSize));
    TNSVReader reader;
    EXPECT_EQ(reader.Open(path, true), c.expected);
    // Offsets start at 0, so this relies on the failure constants being negative.
    EXPECT_EQ(reader.IsOpen(), c.expected >= 0);
  }
}

// The first marker must start within the first MiB: a large file without one (2 GB, sparse here)
// is refused after reading that much, not after reading all of it.
TEST(NsvReaderOpen, ScanStopsAfterTheFirstMebibyte) {
  constexpr int64_t kLimit = TNSVReader::kMaxSyncScanBytes;
  // Shifted as int64_t because 2,147,483,648 is one more than a 32-bit int can hold.
  constexpr int64_t kLarge = int64_t{2} << 30;
  struct Case {
    const char* name;
    int64_t markerAt;  // -1: none
    int64_t expected;
    const char* why;
  };
  const Case cases[] = {
      {"marker just before the limit", kLimit - 1021, kLimit - 1021, ""},
      {"marker past the limit", kLimit + 2048, TNSVReader::kNoSync,
       "it holds no NSV sync frame in its first 1 MiB"},
      {"no marker", -1, TNSVReader::kNoSync, "it holds no NSV sync frame in its first 1 MiB"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Write("large.nsv", "");
    {
      // "r+b" writes into the existing empty file and allows seeking forward to the marker's
      // place.
      std::FILE* file = std::fopen(path.c_str(), "r+b");
      ASSERT_NE(file, nullptr);
      if (c.markerAt >= 0) {
        const Bytes frame = SyncFrame(XvidSync(), 16, 4);
        ASSERT_EQ(::fseeko(file, static_cast<off_t>(c.markerAt), SEEK_SET), 0);
        ASSERT_EQ(std::fwrite(frame.data(), 1, frame.size(), file), frame.size());
      }
      // Growing the file this way leaves a hole that reads as zeros, so no 2 GB are written. The
      // frame may still be in stdio's buffer; it lands inside the new size and does not change it.
      ASSERT_EQ(::ftruncate(::fileno(file), static_cast<off_t>(kLarge)), 0);
      // Flushes the frame, so it must come before Open looks for the marker.
      std::fclose(file);
    }
    TNSVReader reader;
    EXPECT_EQ(reader.Open(path, true), c.expected);
    // After a successful open the reason is expected to be empty.
    EXPECT_EQ(reader.OpenFailure(), c.why);
  }
}

TEST(NsvReaderOpen, FileWithoutMarkerGivesNoSync) {
  TempDir dir;
  TNSVReader reader;
  EXPECT_EQ(reader.Open(dir.Write("junk.nsv", Pattern(10000)), true), TNSVReader::kNoSync);
  EXPECT_FALSE(reader.IsOpen());
  // An empty file can be opened, so it counts as one without a marker, not as kCannotOpen. The
  // same reader is used again after its first failure.
  EXPECT_EQ(reader.Open(dir.Write("empty.nsv", ""), true), TNSVReader::kNoSync);
}

TEST(NsvReaderOpen, FirstReadStartsAtTheMarker) {
  TempDir dir;
  const Bytes frame = SyncFrame(XvidSync(), 3000, 40);
  // At 1022 the marker crosses the end of the first block, so the scan has read well past it by
  // the time it is found; the first ReadFrame must still begin at the marker.
  const std::string path = dir.Write("a.nsv", Concat({Pattern(1022, 5), frame}));
  TNSVReader reader;
  ASSERT_EQ(reader.Open(path, true), 1022);
  ASSERT_EQ(reader.ReadFrame(), static_cast<int32_t>(frame.size()));
  EXPECT_EQ(reader.FrameBuffer(), frame);
}

TEST(NsvReaderOpen, MissingFileWhileAnotherIsOpenGivesCannotOpenAndCloses) {
  TempDir dir;
  const std::string good = dir.Write("good.nsv", FileWithMarkerAt(0, 4000));
  TNSVReader reader;
  ASSERT_EQ(reader.Open(good, true), 0);
  ASSERT_TRUE(reader.IsOpen());
  // The old file is given up even though the new one cannot be opened: a failed Open never falls
  // back to the previous file.
  EXPECT_EQ(reader.Open(dir.PathOf("missing.nsv"), true), TNSVReader::kCannotOpen);
  EXPECT_FALSE(reader.IsOpen());
  EXPECT_EQ(reader.ReadFrame(), 0);
}

TEST(NsvReaderOpen, DirectoryIsNotAFile) {
  TempDir dir;
  // On Linux a directory can be opened for reading and only the read fails, so this case differs
  // from a missing file.
  std::filesystem::create_directory(dir.PathOf("sub.nsv"));
  TNSVReader reader;
  EXPECT_EQ(reader.Open(dir.PathOf("sub.nsv"), true), TNSVReader::kCannotOpen);
  EXPECT_FALSE(reader.IsOpen());
}

TEST(NsvReaderOpen, LockingOpenReplacesTheFormat) {
  TempDir dir;
  NsvSyncFields other = XvidSync();
  other.videoFourcc = "H264";
  other.audioFourcc = "AAC ";
  // The format keeps the raw frame rate code, 129, and not the rate it means; the fourcc keeps its
  // trailing space.
  other.width = 640;
  other.height = 480;
  other.frameRate = 129;
  TNSVReader reader;
  EXPECT_EQ(reader.Format(), StreamFormat{});
  ASSERT_EQ(reader.Open(dir.Write("a.nsv", FileWithMarkerAt(0, 4000)), true), 0);
  EXPECT_EQ(reader.Format().FrameRate, 25);
  ASSERT_EQ(reader.Open(dir.Write("b.nsv", FileWithMarkerAt(7, 4000, other)), true), 7);

  const StreamFormat expected{{'H', '2', '6', '4'}, {'A', 'A', 'C', ' '}, 640, 480, 129};
  EXPECT_EQ(reader.Format(), expected);
}

TEST(NsvReaderOpen, NonLockingOpenOfANewReaderComparesWithZeroFormat) {
  TempDir dir;
  TNSVReader reader;
  // A new reader has no special "not locked yet" state: its all-zero format is compared like any
  // other, so the first open has to pass true.
  EXPECT_EQ(reader.Open(dir.Write("a.nsv", FileWithMarkerAt(0, 4000)), false),
            TNSVReader::kFormatDiffers);
  EXPECT_FALSE(reader.IsOpen());
}

// The change is a plain function pointer, so the lambdas in the table cannot capture anything. An
// expected 0 means "accepted", not an offset.
struct LockCase {
  const char* name;
  void (*change)(NsvSyncFields&);
  int64_t expected;
};

TEST(NsvReaderOpen, NonLockingOpenComparesFourccsSizeAndFrameRateOnly) {
  const LockCase cases[] = {
      {"same", [](NsvSyncFields&) {}, 0},
      {"sync offset", [](NsvSyncFields& s) { s.syncOffset = -1234; }, 0},
      {"frame rate", [](NsvSyncFields& s) { s.frameRate = 30; }, TNSVReader::kFormatDiffers},
      {"video fourcc", [](NsvSyncFields& s) { s.videoFourcc = "XVIE"; },
       TNSVReader::kFormatDiffers},
      {"audio fourcc", [](NsvSyncFields& s) { s.audioFourcc = "MP3\t"; },
       TNSVReader::kFormatDiffers},
      {"width", [](NsvSyncFields& s) { s.width = 321; }, TNSVReader::kFormatDiffers},
      {"height", [](NsvSyncFields& s) { s.height = 0x1F0; }, TNSVReader::kFormatDiffers},
  };
  TempDir dir;
  TNSVReader reader;
  ASSERT_EQ(reader.Open(dir.Write("first.nsv", FileWithMarkerAt(0, 4000)), true), 0);
  const StreamFormat locked = reader.Format();
  for (const LockCase& c : cases) {
    SCOPED_TRACE(c.name);
    NsvSyncFields sync = XvidSync();
    c.change(sync);
    const std::string path = dir.Write("next.nsv", FileWithMarkerAt(100, 4000, sync));
    // The marker is at 100 in these files, so an accepted file gives 100.
    EXPECT_EQ(reader.Open(path, false), c.expected == 0 ? 100 : c.expected);
    EXPECT_EQ(reader.IsOpen(), c.expected == 0);
    // A refused file closes the reader but leaves the locked format alone, which is why one reader
    // can serve all cases in turn.
    EXPECT_EQ(reader.Format(), locked);
  }
}

TEST(NsvReaderOpen, BytesAfterTheFrameRateCodeDoNotCount) {
  TempDir dir;
  TNSVReader reader;
  // With 3000 video bytes the frame is long enough for the scan without any junk after it.
  ASSERT_EQ(reader.Open(dir.Write("a.nsv", Concat({SyncFrame(XvidSync(), 3000, 0)})), true), 0);
  // Other lengths and an aux chunk change the bytes after the sync offset.
  const Bytes other = SyncFrame(XvidSync(), 2500, 300, {{"ABCD", Pattern(5)}});
  EXPECT_EQ(reader.Open(dir.Write("b.nsv", other), false), 0);
  ASSERT_EQ(reader.ReadFrame(), static_cast<int32_t>(other.size()));
  EXPECT_EQ(reader.FrameBuffer(), other);
}

}  // namespace
}  // namespace tilpaxo::testing
