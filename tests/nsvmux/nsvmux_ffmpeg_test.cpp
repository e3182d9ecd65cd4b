// Runs the built nsvmux against Debian's ffmpeg and checks its files with ffprobe and ffmpeg.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "nsv_parse.h"
#include "nsvmux/child_process.h"

namespace tilpaxo::nsvmux {
namespace {

namespace fs = std::filesystem;
using tilpaxo::testing::FrameSeen;
using tilpaxo::testing::ParseNsv;
using tilpaxo::testing::ReadFileBytes;

// Result of one child process; exitCode stays -1 until RunChild has returned.
struct Ran {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs argv to its end through RunChild, appending each chunk handed to the callback to `out`, so
// binary output such as raw samples arrives unchanged.
Ran Exec(const std::vector<std::string>& argv) {
  Ran r;
  const ChildResult c = RunChild(
      argv, {1}, [&](size_t, std::span<const uint8_t> b) { r.out.append(b.begin(), b.end()); });
  r.exitCode = c.exitCode;
  r.err = c.errorTail;
  return r;
}

// Takes its arguments by value because the binary's path is inserted in front; the caller's list,
// often part of a case table, stays as it was.
Ran Nsvmux(std::vector<std::string> args) {
  args.insert(args.begin(), NSVMUX_BINARY);
  return Exec(args);
}

// Encodes the two source clips once for the whole suite and keeps all inputs and outputs in one
// directory named after the process id. The tests share that directory, so each uses its own
// output names, and teardown removes everything at once.
class NsvmuxWithFfmpeg : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = fs::temp_directory_path() / ("nsvmux_test_" + std::to_string(getpid()));
    fs::create_directories(dir_);
    // Two seconds at 25 fps with a tone, and the same picture without sound.
    const Ran clip = Exec({"ffmpeg", "-v", "error", "-nostdin", "-f", "lavfi", "-i",
                           "testsrc=size=176x144:rate=25:duration=2", "-f", "lavfi", "-i",
                           "sine=frequency=440:duration=2", "-c:v", "mpeg4", "-c:a", "mp2",
                           (dir_ / "clip.mkv").string()});
    ASSERT_EQ(clip.exitCode, 0) << clip.err;
    const Ran silent = Exec({"ffmpeg", "-v", "error", "-nostdin", "-f", "lavfi", "-i",
                             "testsrc=size=176x144:rate=25:duration=1", "-c:v", "mpeg4",
                             (dir_ / "silent.mkv").string()});
    ASSERT_EQ(silent.exitCode, 0) << silent.err;
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  static std::string Path(const std::string& name) { return (dir_ / name).string(); }

  // Decodes with ffmpeg: exit status, and for every decoded picture whether it is a key frame.
  static std::pair<int, std::vector<bool>> Decode(const std::string& file, bool h264) {
    const std::string report = Path("decode.log");
    // showinfo logs at ffmpeg's info level (32), which `-v error` keeps off stderr, so the lines
    // are collected through a report file. The child takes the variable from this process's
    // environment, and it is unset right after the run so that later ffmpeg runs write no report.
    setenv("FFREPORT", ("file=" + report + ":level=32").c_str(), 1);
    std::vector<std::string> args = {"ffmpeg", "-v", "error", "-nostdin"};
    // Placed before -i, the option picks the decoder for the input; after it, ffmpeg would read it
    // as the encoder of the output.
    if (h264) args.insert(args.end(), {"-c:v", "h264"});
    args.insert(args.end(), {"-i", file, "-vf", "showinfo", "-f", "null", "-"});
    const Ran r = Exec(args);
    unsetenv("FFREPORT");
    std::vector<bool> keys;
    std::ifstream log(report);
    std::string line;
    while (std::getline(log, line)) {
      // showinfo also logs lines that describe no picture; only the per-picture lines carry a
      // frame number " n:".
      if (line.find("Parsed_showinfo") == std::string::npos ||
          line.find(" n:") == std::string::npos)
        continue;
      keys.push_back(line.find("iskey:1") != std::string::npos);
    }
    fs::remove(report);
    return {r.exitCode, keys};
  }

  static std::string Probe(const std::string& file) {
    return Exec({"ffprobe", "-v", "error", "-show_entries",
                 "stream=codec_name,width,height,r_frame_rate", "-of", "compact", file})
        .out;
  }

  // Pictures in file order and whether each one opens a sync frame.
  static std::vector<bool> SyncPerPicture(const std::vector<FrameSeen>& frames) {
    std::vector<bool> sync;
    // Frames that hold only audio are left out, so that entry k here belongs to the k-th picture
    // the decoder reports and the two lists can be compared directly.
    for (const FrameSeen& f : frames)
      if (!f.video.empty()) sync.push_back(f.sync);
    return sync;
  }

  static fs::path dir_;
};

fs::path NsvmuxWithFfmpeg::dir_;

TEST_F(NsvmuxWithFfmpeg, XvidWithMp3DecodesEveryFrameWithSyncFramesAtKeyFrames) {
  const std::string out = Path("xvid.nsv");
  // The clip is 176x144, so finding 160x120 in the output proves that the picture was scaled and
  // not just copied.
  const Ran run = Nsvmux({"--size", "160x120", Path("clip.mkv"), out});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  bool complete = false;
  const auto frames = ParseNsv(ReadFileBytes(out), 0, &complete);
  ASSERT_TRUE(complete);
  // An empty file has no frames and still parses as complete, so this check is needed before
  // frames[0] is read.
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames[0].videoFourcc, "XVID");
  EXPECT_EQ(frames[0].audioFourcc, "MP3 ");
  EXPECT_EQ(frames[0].rateCode, 25);

  const std::string probe = Probe(out);
  EXPECT_NE(probe.find("codec_name=mpeg4|width=160|height=120|r_frame_rate=25/1"),
            std::string::npos)
      << probe;
  EXPECT_NE(probe.find("codec_name=mp3"), std::string::npos) << probe;

  const auto [exitCode, keys] = Decode(out, false);
  EXPECT_EQ(exitCode, 0);
  const std::vector<bool> sync = SyncPerPicture(frames);
  // 2 seconds at 25 fps.
  EXPECT_EQ(sync.size(), 50u);
  EXPECT_EQ(keys, sync);  // same count, and a sync frame exactly where the decoder sees a key
  EXPECT_GE(std::count(sync.begin(), sync.end(), true), 1);
}

// The encoder's lead-in and end padding are no content: N seconds at R fps give N * R frames,
// also from an input at another rate, and a tone that starts with a picture is heard, as ffmpeg
// decodes the file, with that picture.
TEST_F(NsvmuxWithFfmpeg, SoundStartsWithItsPictureAndThePaddingAddsNoFrames) {
  // The last two cases change the rate: 10 s at 50 fps hold 500 pictures and must come out as 250
  // frames, and 4 s at 25 fps hold 100 and must become 120.
  const struct {
    int inputFps;
    int fps;  // asked for with --fps unless it is the input's
    int seconds;
    int toneAt;  // seconds; silence before
  } cases[] = {{25, 25, 10, 4}, {30, 30, 4, 2}, {50, 25, 10, 4}, {25, 30, 4, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.inputFps) + " fps made " + std::to_string(c.fps) + " fps");
    // Each case reuses the same two names; -y lets ffmpeg overwrite the clip of the case before.
    const std::string clip = Path("tone.mkv");
    const std::string out = Path("tone.nsv");
    const std::string secs = std::to_string(c.seconds);
    // Lossless sound, so the only lead-in in the file is the one nsvmux's encoder adds.
    const Ran made =
        Exec({"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
              "testsrc=size=96x64:rate=" + std::to_string(c.inputFps) + ":duration=" + secs, "-f",
              "lavfi", "-i",
              "aevalsrc='if(gte(t," + std::to_string(c.toneAt) +
                  "),sin(2*PI*440*t),0)':s=44100:d=" + secs,
              "-c:v", "mpeg4", "-c:a", "pcm_s16le", clip});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    std::vector<std::string> args = {clip, out};
    // Without --fps the tool has to take over the input's rate, which the first two cases rely on.
    if (c.fps != c.inputFps) args.insert(args.begin(), {"--fps", std::to_string(c.fps)});
    const Ran run = Nsvmux(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto frames = ParseNsv(ReadFileBytes(out));
    // Both counts are needed: the first would grow if encoder padding added frames with sound
    // only, while the second counts just the frames that hold a picture.
    EXPECT_EQ(frames.size(), static_cast<size_t>(c.fps * c.seconds));
    EXPECT_EQ(SyncPerPicture(frames).size(), static_cast<size_t>(c.fps * c.seconds));

    // Where ffmpeg puts the picture at the tone, and the first sound sample.
    auto firstTime = [&](const char* stream, size_t index) {
      // With csv=p=0 ffprobe prints one bare time per packet, so line `index` is the time of that
      // packet. A missing packet is recorded as a failure and gives 0.0, since a lambda that
      // returns a value cannot use a fatal assertion.
      const Ran probe = Exec({"ffprobe", "-v", "error", "-select_streams", stream, "-show_entries",
                              "packet=pts_time", "-of", "csv=p=0", out});
      std::istringstream lines(probe.out);
      std::string line;
      for (size_t i = 0; std::getline(lines, line); ++i)
        if (i == index) return std::stod(line);
      ADD_FAILURE() << stream << " has no packet " << index << ":\n" << probe.out;
      return 0.0;
    };
    // Pictures are counted from 0, so at 25 fps the picture at 4 s is number 100.
    const double pictureAtTone = firstTime("v", static_cast<size_t>(c.fps * c.toneAt));
    const double soundStart = firstTime("a", 0);
    EXPECT_NEAR(pictureAtTone, c.toneAt, 0.001);

    const Ran pcm = Exec({"ffmpeg", "-v", "error", "-nostdin", "-i", out, "-map", "0:a", "-f",
                          "s16le", "-ac", "1", "-"});
    const size_t samples = pcm.out.size() / 2;
    // The value `samples` means that no onset was found yet; it also ends the loop below at the
    // first hit.
    size_t onset = samples;
    for (size_t i = 0; i < samples && onset == samples; ++i) {
      int16_t v = 0;
      std::memcpy(&v, pcm.out.data() + 2 * i, 2);
      // The threshold passes over faint coding noise ahead of the tone. The source sine has full
      // scale and is above 3000 of 32767 by its third sample, so waiting for it costs next to
      // nothing against the 3 ms allowed below.
      if (std::abs(v) > 3000) onset = i;
    }
    ASSERT_LT(onset, samples);
    // The onset counts from the first decoded sample, so the stream's own start time is added.
    // Dividing by 44100 relies on the output keeping the rate of the source clip. The tolerance is
    // about 132 samples, so an uncorrected lead-in of 1105 samples, or 25 ms, would fail.
    EXPECT_NEAR(soundStart + static_cast<double>(onset) / 44100.0, pictureAtTone, 0.003);
  }
}

TEST_F(NsvmuxWithFfmpeg, H264FromAFilterSourceAtTheNtscRate) {
  const std::string out = Path("h264.nsv");
  const Ran run = Nsvmux({"--h264", "--lavfi", "--duration", "2.5", "--fps", "30000/1001",
                          "testsrc=size=128x96:rate=30", out});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const auto frames = ParseNsv(ReadFileBytes(out));
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames[0].videoFourcc, "H264");
  EXPECT_EQ(frames[0].audioFourcc, "NONE");
  EXPECT_EQ(frames[0].rateCode, 129);
  const std::string probe = Probe(out);
  EXPECT_NE(probe.find("width=128|height=96|r_frame_rate=30000/1001"), std::string::npos) << probe;

  const auto [exitCode, keys] = Decode(out, true);
  EXPECT_EQ(exitCode, 0);
  const std::vector<bool> sync = SyncPerPicture(frames);
  // 2.5 s at 30000/1001 fps are 74.9 pictures, so the last one begins just before the end and the
  // count is 75.
  EXPECT_EQ(sync.size(), 75u);
  EXPECT_EQ(keys, sync);
}

TEST_F(NsvmuxWithFfmpeg, NoAudioGivesTheFormatNone) {
  // Sound can be absent for two reasons: the input has none, or --no-audio drops the track of a
  // clip that has one. Both must give the same format code and no audio bytes.
  const struct {
    std::vector<std::string> args;
    const char* out;
  } cases[] = {
      {{"--size", "96x64", Path("silent.mkv"), Path("silent.nsv")}, "silent.nsv"},
      {{"--size", "96x64", "--no-audio", Path("clip.mkv"), Path("muted.nsv")}, "muted.nsv"},
  };
  for (const auto& c : cases) {
    const Ran run = Nsvmux(c.args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto frames = ParseNsv(ReadFileBytes(Path(c.out)));
    ASSERT_FALSE(frames.empty()) << c.out;
    EXPECT_EQ(frames[0].audioFourcc, "NONE") << c.out;
    for (const FrameSeen& f : frames) EXPECT_TRUE(f.audio.empty()) << c.out;
    const Ran probe = Nsvmux({"--probe", Path(c.out)});
    EXPECT_EQ(probe.exitCode, 0);
    EXPECT_NE(probe.out.find("audio: NONE"), std::string::npos) << probe.out;
  }
}

TEST_F(NsvmuxWithFfmpeg, FailuresSayWhatToDoAndLeaveNothingBehind) {
  std::ofstream(Path("notes.txt")) << "not a video\n";
  // Copied into a string because the pointer from getenv may no longer be valid once setenv has
  // changed the variable.
  const std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  const struct {
    const char* name;
    std::vector<std::string> args;  // OUTPUT is appended unless the case names its own
    const char* says;
    bool emptyPath;
    int exitCode;
  } cases[] = {
      {"missing input", {Path("nothing.mkv")}, "cannot read INPUT", false, 1},
      {"not a video", {Path("notes.txt")}, "ffmpeg cannot read INPUT", false, 1},
      {"no ffmpeg", {Path("clip.mkv")}, "Install the Debian package ffmpeg", true, 1},
      {"inexpressible rate", {"--fps", "33.3", Path("clip.mkv")}, "cannot express", false, 2},
      {"unwritable output",
       {Path("clip.mkv"), Path("out/none/x.nsv")},
       "cannot write OUTPUT",
       false,
       1},
  };
  for (const auto& c : cases) {
    // Each case starts with an empty directory, so anything found there afterwards was left by the
    // failed run.
    fs::remove_all(Path("out"));
    fs::create_directories(Path("out"));
    std::vector<std::string> args = c.args;
    // Only the unwritable case ends in a path below out/, and its parent directory none does not
    // exist. The others get a writable output, which shows that they fail for their own reason.
    if (args.back().find("/out/") == std::string::npos) args.push_back(Path("out/x.nsv"));
    if (c.emptyPath) setenv("PATH", "", 1);
    const Ran run = Nsvmux(args);
    // Restored straight after the run, because the cases and tests that follow need to find ffmpeg
    // again.
    if (c.emptyPath) setenv("PATH", savedPath.c_str(), 1);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.name;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << c.name << ": " << run.err;
    EXPECT_TRUE(fs::is_empty(Path("out"))) << c.name;
  }
}

TEST_F(NsvmuxWithFfmpeg, NamesWithBlanksQuotesAndALeadingDashReachFfmpegIntact) {
  const std::string input = "-my clip 'q' \"x\".mkv";
  const std::string output = "-out 'q' \"x\".nsv";
  fs::copy_file(Path("clip.mkv"), Path(input));
  const fs::path before = fs::current_path();
  // The names begin with a dash only as relative paths; an absolute path would begin with a slash
  // and test nothing. Hence the change of directory, and the `--` that ends the options.
  fs::current_path(dir_);
  const Ran run = Nsvmux({"--size", "96x64", "--duration", "1", "--", input, output});
  // Comes before the assertion, which would leave the test at once and strand later tests in this
  // directory.
  fs::current_path(before);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const auto frames = ParseNsv(ReadFileBytes(Path(output)));
  EXPECT_EQ(SyncPerPicture(frames).size(), 25u);
  EXPECT_NE(Probe(Path(output)).find("width=96|height=64"), std::string::npos);
}

}  // namespace
}  // namespace tilpaxo::nsvmux
