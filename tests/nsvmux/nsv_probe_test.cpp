/*
 * Checks ProbeFile, its text and JSON reports, and DecodeSubtitle against NSV bytes whose layout
 * is known. The fixture's Build assembles a file in memory and notes where each frame starts,
 * Write puts that file or a damaged copy on disk, and the tests compare the probe's counts and
 * offsets with those notes. Build has to run before frameStarts_ is read, and once per test,
 * because it appends to that list.
 */
#include "nsvmux/nsv_probe.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "nsv_fixture.h"
#include "nsvmux/probe_run.h"

namespace tilpaxo::nsvmux {
namespace {

using tilpaxo::testing::Bytes;
using tilpaxo::testing::SubtitleChunk;

class ProbeFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time from overwriting each other's
    // file.
    path_ = std::filesystem::temp_directory_path() /
            ("nsvmux_probe_" + std::to_string(getpid()) + ".nsv");
  }
  void TearDown() override { std::filesystem::remove(path_); }

  // Junk before the first sync frame, then 12 frames (sync at 0 and 6), one of them with a
  // subtitle and another aux chunk, one with a subtitle alone.
  Bytes Build() {
    // The last junk byte is also the first byte of the non-sync marker EF BE, so the search for
    // the first sync frame has to get past half a marker. These five bytes are why the first sync
    // frame is expected at offset 5.
    Bytes file = {'j', 'u', 'n', 'k', 0xEF};
    NsvSyncFields sync = tilpaxo::testing::XvidSync();
    sync.frameRate = 129;
    sync.syncOffset = -12;
    const Bytes video(300, 0x55);
    const Bytes audio(200, 0x66);
    for (int i = 0; i < 12; ++i) {
      std::vector<NsvAuxChunk> aux;
      if (i == 3) aux = {{"ABCD", {1, 2, 3}}, SubtitleChunk("lt", "labas \"pasauli\"", 100)};
      // An empty subtitle with the largest 16-bit duration covers both ends of the field ranges.
      if (i == 8) aux = {SubtitleChunk("", "", 65535)};
      const Bytes frame = i % 6 == 0 ? BuildNsvSyncFrame(sync, aux, video, audio)
                                     : BuildNsvNonSyncFrame(aux, video, audio);
      frameStarts_.push_back(file.size());
      file.insert(file.end(), frame.begin(), frame.end());
    }
    return file;
  }

  void Write(const Bytes& bytes) {
    // Opening the stream truncates the file, so a shorter case leaves no tail of the one before,
    // and its destructor flushes the bytes before the probe opens the path.
    std::ofstream out(path_, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }

  std::filesystem::path path_;
  std::vector<size_t> frameStarts_;
};

TEST_F(ProbeFileTest, CountsFramesAndDecodesEverySubtitle) {
  const Bytes file = Build();
  Write(file);
  const ProbeReport r = ProbeFile(path_);
  EXPECT_EQ(r.openResult, 5);
  EXPECT_EQ(std::string(r.format.VideoFormat.begin(), r.format.VideoFormat.end()), "XVID");
  EXPECT_EQ(std::string(r.format.AudioFormat.begin(), r.format.AudioFormat.end()), "MP3 ");
  EXPECT_EQ(r.format.Width, 320);
  EXPECT_EQ(r.format.Height, 240);
  EXPECT_EQ(r.format.FrameRate, 129);
  // Rate code 129 stands for 30000/1001 fps: 1001/30000 s is 33366.67 us, cut to whole
  // microseconds.
  EXPECT_EQ(r.frameDurationUs, 33366u);
  EXPECT_EQ(r.frames, 12u);
  EXPECT_EQ(r.syncFrames, 2u);
  EXPECT_EQ(r.auxChunks, 3u);
  EXPECT_EQ(r.formatChanges, 0u);
  EXPECT_FALSE(r.stoppedEarly);
  EXPECT_EQ(r.stopOffset, file.size());
  ASSERT_EQ(r.subtitles.size(), 2u);
  EXPECT_EQ(r.subtitles[0].frame, 3u);
  // Frame 3 is a non-sync frame with a 7-byte header, and ABCD takes 2 size bytes, 4 type bytes
  // and 3 data bytes, which makes 9.
  EXPECT_EQ(r.subtitles[0].offset, frameStarts_[3] + 7 + 9);  // after the header and ABCD
  EXPECT_EQ(r.subtitles[0].language, "lt");
  EXPECT_EQ(r.subtitles[0].text, "labas \"pasauli\"");
  EXPECT_EQ(r.subtitles[0].duration, 100);
  EXPECT_EQ(r.subtitles[0].problem, "");
  EXPECT_EQ(r.subtitles[1].frame, 8u);
  EXPECT_EQ(r.subtitles[1].language, "");
  EXPECT_EQ(r.subtitles[1].duration, 65535);

  const std::string text = ProbeText(r);
  EXPECT_NE(text.find("frame rate code: 129 (33366 us per frame)"), std::string::npos) << text;
  EXPECT_NE(text.find("text \"labas \\\"pasauli\\\"\", duration 100"), std::string::npos) << text;
  const std::string json = ProbeJson(r);
  EXPECT_NE(json.find("\"first_sync_offset\":5,"), std::string::npos) << json;
  EXPECT_NE(json.find("\"text\":\"labas \\\"pasauli\\\"\",\"duration\":100"), std::string::npos)
      << json;
  EXPECT_NE(json.find("\"stopped_early\":false"), std::string::npos) << json;
}

TEST_F(ProbeFileTest, ReportsWhereAndWhyADamagedFileStopsParsing) {
  const Bytes file = Build();
  struct Case {
    const char* name;
    Bytes bytes;
    uint64_t stopFrame;  // frames read before the stop
    const char* reason;
  } cases[] = {
      {"cut inside frame data", Bytes(file.begin(), file.end() - 50), 11, "cut short by the end"},
      {"cut inside a sync header",
       Bytes(file.begin(), file.begin() + static_cast<long>(frameStarts_[6]) + 10), 6,
       "sync frame header cut short"},
      {"junk between frames", {}, 4, "no frame starts here (bytes 58 59 5A 5A"},
      {"stray bytes at the end", {}, 12, "2 stray bytes"},
  };
  // Frames 0 to 3 stay whole and the junk lands exactly where frame 4 used to start, so the
  // expected stop offset is still frameStarts_[4]. XYZZ is 58 59 5A 5A in the reason text.
  cases[2].bytes = Bytes(file.begin(), file.begin() + static_cast<long>(frameStarts_[4]));
  cases[2].bytes.insert(cases[2].bytes.end(), {'X', 'Y', 'Z', 'Z'});
  cases[2].bytes.insert(cases[2].bytes.end(), file.begin() + static_cast<long>(frameStarts_[4]),
                        file.end());
  cases[3].bytes = file;
  // These two bytes are a valid non-sync marker, but the 7-byte header it announces is not there.
  cases[3].bytes.insert(cases[3].bytes.end(), {0xEF, 0xBE});
  for (const Case& c : cases) {
    Write(c.bytes);
    const ProbeReport r = ProbeFile(path_);
    EXPECT_EQ(r.frames, c.stopFrame) << c.name;
    EXPECT_TRUE(r.stoppedEarly) << c.name;
    // The parse stops at the start of the frame it could not read. With all 12 frames read,
    // frameStarts_ has no entry for the stop, which is then the end of the undamaged file.
    EXPECT_EQ(r.stopOffset, c.stopFrame < 12 ? frameStarts_[c.stopFrame] : file.size()) << c.name;
    EXPECT_NE(r.stopReason.find(c.reason), std::string::npos) << c.name << ": " << r.stopReason;
    EXPECT_NE(ProbeText(r).find("stops at byte " + std::to_string(r.stopOffset)),
              std::string::npos);
  }
}

TEST_F(ProbeFileTest, AFileWithoutASyncFrameOrThatIsMissingIsNotStreamable) {
  Write(Bytes(3000, 0xAB));
  EXPECT_EQ(ProbeFile(path_).openResult, TNSVReader::kNoSync);
  std::filesystem::remove(path_);
  const ProbeReport missing = ProbeFile(path_);
  EXPECT_EQ(missing.openResult, TNSVReader::kCannotOpen);
  EXPECT_NE(ProbeJson(missing).find("\"streamable\":false"), std::string::npos);
}

TEST(DecodeSubtitle, NamesWhatIsWrongWithAMalformedChunk) {
  const NsvAuxChunk good = SubtitleChunk("en", "hi", 7);
  Bytes wrongLength = good.data;
  // Changes the low byte of the length at the front of the chunk, so it no longer fits the bytes
  // that follow.
  wrongLength[0] = 99;
  // The length 2 matches the two letters, which leaves the absent zero byte as the thing to
  // complain about.
  Bytes noTerminator = {2, 0, 'a', 'b'};
  Bytes shortTrailer = good.data;
  shortTrailer.resize(shortTrailer.size() - 3);
  EXPECT_EQ(DecodeSubtitle(good.data.data(), good.data.size()).problem, "");
  EXPECT_NE(
      DecodeSubtitle(wrongLength.data(), wrongLength.size()).problem.find("payload length 99"),
      std::string::npos);
  EXPECT_NE(DecodeSubtitle(noTerminator.data(), noTerminator.size()).problem.find("terminating"),
            std::string::npos);
  const SubtitleFound cut = DecodeSubtitle(shortTrailer.data(), shortTrailer.size());
  EXPECT_FALSE(cut.problem.empty());
  // A reported problem does not wipe what was decoded: the duration is still filled in although
  // the chunk lost its last three bytes.
  EXPECT_EQ(cut.duration, 7);
}

}  // namespace
}  // namespace tilpaxo::nsvmux
