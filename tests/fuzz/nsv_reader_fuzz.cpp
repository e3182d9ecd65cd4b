// Feeds arbitrary bytes to the reader as a file: a locking open, a non-locking open against a
// fixed format, every frame read with a subtitle pending, and the search for the next sync frame
// after the first. Aborts when an invariant breaks.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "nsv/nsv_reader.h"
#include "nsv_fixture.h"

namespace {

using tilpaxo::TNSVReader;
using tilpaxo::TSUBT;

// Some conditions passed in do real work, such as fwrite and Open, so they have to run in each
// build; assert would drop them under NDEBUG.
void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

// The process id keeps fuzzers running side by side from overwriting each other's files. An empty
// TMPDIR counts as unset.
std::string TempPath(const char* name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/tilpaxo-fuzz-" +
         std::to_string(::getpid()) + "-" + name;
}

// Mode "wb" cuts off what a longer earlier input left behind. An empty input skips fwrite, as its
// data pointer may be null.
void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  Require(out != nullptr, "temp file can be written");
  Require(size == 0 || std::fwrite(data, 1, size, out) == size, "temp file written whole");
  std::fclose(out);
}

TSUBT Subtitle() {
  return tilpaxo::testing::PendingSubtitle("lt", "fuzz", 100);
}

// Reads every frame with a subtitle kept pending; checks results against the file's bytes.
void ReadAllFrames(TNSVReader& reader, int64_t start, const uint8_t* data, size_t size) {
  // A spliced subtitle adds its payload and 8 bytes more to a frame.
  const size_t chunkSize = Subtitle().PayloadLength + 8u;
  size_t consumed = 0;  // file bytes behind the frames read so far
  for (;;) {
    // Set afresh for each read, because a splice clears Pending.
    reader.Subtitle = Subtitle();
    const int32_t got = reader.ReadFrame();
    Require(got == 0 || got >= 7, "ReadFrame gives 0 or at least 7");
    Require(static_cast<size_t>(got) == reader.FrameBuffer().size(), "result is the buffer size");
    if (got == 0) {
      Require(reader.IsOpen(), "a failed read leaves the file open");
      Require(reader.Subtitle.Pending, "a failed read keeps the subtitle pending");
      return;
    }
    const bool spliced = !reader.Subtitle.Pending;
    // With a chunkSize of 40, a spliced result of 140 bytes stands for 100 bytes of the file.
    const size_t fromFile = static_cast<size_t>(got) - (spliced ? chunkSize : 0);
    const uint8_t* frame = reader.FrameBuffer().data();
    // Frames have to follow each other without a gap, so the offset is the sum of the earlier
    // ones.
    const size_t at = static_cast<size_t>(start) + consumed;
    Require(at + fromFile <= size, "frames stay inside the file");
    const bool sync = std::memcmp(frame, "NSVs", 4) == 0;
    Require(sync || (frame[0] == 0xEF && frame[1] == 0xBE), "frames start with a marker");
    // Both kinds of header end in the same five bytes, which hold the aux count and the data
    // lengths. They begin at offset 19 in a sync frame and at 2 in the other.
    const size_t headerSize = sync ? 24 : 7;
    Require(fromFile >= headerSize, "a frame holds its header");
    if (!spliced) {
      Require(std::memcmp(frame, data + at, fromFile) == 0, "plain frames are copied unchanged");
    } else {
      // A splice may change just those last five header bytes, so the 19 or 2 bytes before them
      // must equal the file's.
      Require(std::memcmp(frame, data + at, headerSize - 5) == 0, "spliced header start kept");
      // The low four bits are the aux count.
      Require((frame[headerSize - 5] & 0x0F) == 1, "a spliced frame has one aux chunk");
      // The new chunk sits right behind the header, so the file's data is found chunkSize bytes
      // later in the frame.
      Require(std::memcmp(frame + headerSize + chunkSize, data + at + headerSize,
                          fromFile - headerSize) == 0,
              "spliced frame data copied unchanged");
    }
    // Adding got instead would move the next comparison by chunkSize after each splice.
    consumed += fromFile;
  }
}

// The static lambda runs once per process. The reader it leaves is closed but keeps its format,
// and it is never deleted, as later inputs use it again.
TNSVReader* LockedReader() {
  static TNSVReader* reader = [] {
    const std::string path = TempPath("locked.nsv");
    const std::vector<uint8_t> frame =
        tilpaxo::testing::SyncFrame(tilpaxo::testing::XvidSync(), 2100, 0);
    WriteFile(path, frame.data(), frame.size());
    auto* locked = new TNSVReader;
    Require(locked->Open(path, true) == 0, "the fixed format file opens");
    locked->Close();
    std::remove(path.c_str());
    return locked;
  }();
  return reader;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = TempPath("input.nsv");
  WriteFile(path, data, size);

  TNSVReader reader;
  const int64_t locked = reader.Open(path, true);
  // The range is tested after the sign, since a negative result cast to size_t would be huge. With
  // 20 bytes of input the largest offset allowed is 3.
  Require(locked == TNSVReader::kCannotOpen || locked == TNSVReader::kNoSync ||
              (locked >= 0 && static_cast<size_t>(locked) + 17 <= size),
          "locking Open gives -1, -3 or an offset with a sync header after it");
  Require(reader.IsOpen() == (locked >= 0), "IsOpen follows the Open result");
  if (locked >= 0) {
    Require(std::memcmp(data + locked, "NSVs", 4) == 0, "the offset holds the marker");
    ReadAllFrames(reader, locked, data, size);
  }

  if (locked >= 0) {
    // Past the first frame, the search stops at a sync frame or the end, a few frames per call.
    TNSVReader seeker;
    Require(seeker.Open(path, true) == locked, "the same file opens again");
    // Steps over the frame that Open found, where the search could otherwise stop at once.
    seeker.ReadFrame();
    TNSVReader::SyncSearch search = TNSVReader::SyncSearch::NotYet;
    // A frame takes at least 7 bytes, so a search that moves forward ends well within this many
    // calls; the limit turns an endless one into a failed check.
    for (size_t calls = 0; calls <= size && search == TNSVReader::SyncSearch::NotYet; ++calls) {
      search = seeker.SkipToSync(3);
    }
    Require(search != TNSVReader::SyncSearch::NotYet, "the search ends");
    const int32_t got = seeker.ReadFrame();
    if (search == TNSVReader::SyncSearch::Ended) Require(got == 0, "no frame after the end");
    // A marker near the end may start a frame that is cut off, so no frame at all is accepted
    // after a search that found one.
    if (got > 0) {
      Require(std::memcmp(seeker.FrameBuffer().data(), "NSVs", 4) == 0,
              "the search stops at a sync frame");
    }
  }

  // This reader is shared by all inputs, so its format is noted before Open and compared after it,
  // whatever Open returned.
  TNSVReader& second = *LockedReader();
  const tilpaxo::StreamFormat format = second.Format();
  const int64_t result = second.Open(path, false);
  Require(result == TNSVReader::kCannotOpen || result == TNSVReader::kFormatDiffers ||
              result == TNSVReader::kNoSync || (result >= 0 && static_cast<size_t>(result) < size),
          "non-locking Open gives -1, -2, -3 or an offset inside the file");
  Require(second.Format() == format, "a non-locking Open keeps the format");
  if (result >= 0) {
    Require(result == locked, "both opens find the same marker");
    ReadAllFrames(second, result, data, size);
  }
  // The reader outlives this call, and the next input is written over the same path.
  second.Close();
  return 0;
}
