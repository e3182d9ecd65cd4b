/*
 * Checks the steps around an ffmpeg run that need no process: reading the command line, building
 * the encoder's arguments and reading the probe's output. ParseCommandLine turns the arguments
 * into one action with its options or an error text. EncodeCommand combines those options with an
 * EncodePlan that holds the final size, rate and audio choice, and ParseProbeOutput yields what is
 * known about the input.
 */
#include "nsvmux/mux_options.h"

#include <gtest/gtest.h>

#include "nsvmux/ffmpeg_command.h"

namespace tilpaxo::nsvmux {
namespace {

using Action = ParsedCommand::Action;

TEST(ParseCommandLine, ReadsEveryOption) {
  const ParsedCommand c = ParseCommandLine(
      {"--fps", "29.97", "--size", "320x240", "--duration", "2.5", "--h264", "--video-bitrate",
       "800", "--audio-bitrate", "96", "--no-audio", "--stats", "in put.mkv", "out.nsv"});
  ASSERT_EQ(c.action, Action::Mux) << c.error;
  EXPECT_EQ(c.mux.rate->code, 129);
  EXPECT_EQ(c.mux.width, 320);
  EXPECT_EQ(c.mux.height, 240);
  EXPECT_DOUBLE_EQ(*c.mux.durationSeconds, 2.5);
  EXPECT_TRUE(c.mux.h264);
  EXPECT_EQ(c.mux.videoKbps, 800u);
  EXPECT_EQ(c.mux.audioKbps, 96u);
  EXPECT_TRUE(c.mux.noAudio);
  EXPECT_TRUE(c.mux.stats);
  EXPECT_EQ(c.mux.input, "in put.mkv");
  EXPECT_EQ(c.mux.output, "out.nsv");

  // After "--" everything is a file name, even when it starts with dashes.
  const ParsedCommand dashed = ParseCommandLine({"--", "-in.mkv", "--out.nsv"});
  ASSERT_EQ(dashed.action, Action::Mux);
  EXPECT_EQ(dashed.mux.input, "-in.mkv");
  EXPECT_EQ(dashed.mux.output, "--out.nsv");

  const ParsedCommand probe = ParseCommandLine({"--probe", "a.nsv", "--json"});
  ASSERT_EQ(probe.action, Action::Probe);
  EXPECT_EQ(probe.probe.file, "a.nsv");
  EXPECT_TRUE(probe.probe.json);
  EXPECT_EQ(ParseCommandLine({"--help"}).action, Action::Help);
}

TEST(ParseCommandLine, RefusesBadUsageWithAMessageThatSaysWhatToDo) {
  // Each text is only a fragment of the message, so the wording around it may change. Options have
  // to be spelled out: "--dur" is not completed, "--fps=30" is not split at the sign, and "2s" is
  // not read as 2. A lavfi source such as testsrc has no end of its own, hence the demand for
  // --duration.
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"--fps", "33.3", "a", "b"}, "cannot express the frame rate '33.3'"},
      {{"--fps", "0", "a", "b"}, "cannot express"},
      {{"--fps"}, "--fps needs a rate"},
      {{"--size", "321x240", "a", "b"}, "even sides"},
      {{"--size", "320", "a", "b"}, "WIDTHxHEIGHT"},
      {{"--duration", "-1", "a", "b"}, "--duration needs"},
      {{"--duration", "2s", "a", "b"}, "--duration needs"},
      {{"--video-bitrate", "x", "a", "b"}, "--video-bitrate needs"},
      {{"--audio-bitrate", "1000", "a", "b"}, "32 to 320"},
      {{"--bogus", "a", "b"}, "Unknown option '--bogus'"},
      {{"--fps=30", "a", "b"}, "Unknown option '--fps=30'"},
      {{"--dur", "2", "a", "b"}, "Unknown option '--dur'"},
      {{"-hx"}, "Unknown option '-hx'"},
      {{"-in.mkv", "b"}, "Put '--' before file names"},
      {{"a"}, "needs an INPUT and an OUTPUT"},
      {{"a", "b", "c"}, "needs an INPUT and an OUTPUT"},
      {{"--probe"}, "--probe needs exactly one FILE"},
      {{"--json", "a", "b"}, "--json goes with --probe"},
      {{"--lavfi", "testsrc", "b.nsv"}, "give --duration"},
  };
  for (const auto& c : cases) {
    const ParsedCommand parsed = ParseCommandLine(c.args);
    EXPECT_EQ(parsed.action, Action::UsageError) << c.says;
    EXPECT_NE(parsed.error.find(c.says), std::string::npos) << parsed.error;
  }
}

TEST(EncodeCommand, NamesFilesWithTheFileProtocolAndPicksCodecsAndOutputs) {
  MuxOptions o;
  // A leading dash would look like an option to ffmpeg and the colon like a protocol prefix;
  // "file:" in front rules out both.
  o.input = "-odd: name 'q'.mkv";
  o.output = "x.nsv";
  o.durationSeconds = 2;
  EncodePlan plan{320, 240, *ParseRate("30000/1001"), true};
  const auto args = EncodeCommand(o, plan);
  // True only if b directly follows a, since ffmpeg takes an option's value from the next
  // argument.
  auto has = [&](const std::string& a, const std::string& b) {
    for (size_t i = 0; i + 1 < args.size(); ++i)
      if (args[i] == a && args[i + 1] == b) return true;
    return false;
  };
  EXPECT_TRUE(has("-i", "file:-odd: name 'q'.mkv"));
  EXPECT_TRUE(has("-t", "2.000000"));
  EXPECT_TRUE(has("-c:v", "mpeg4"));
  EXPECT_TRUE(has("-vf", "fps=30000/1001,scale=320:240"));
  // The fps filter alone sets the rate, so no -r may appear beside it.
  EXPECT_EQ(std::find(args.begin(), args.end(), "-r"), args.end());
  EXPECT_TRUE(has("-f", "m4v"));
  EXPECT_TRUE(has("-c:a", "libmp3lame"));
  // ffmpeg writes to the numbered file descriptor: audio goes to 4 and comes last. Without audio
  // the command ends with the video output on 3.
  EXPECT_EQ(args.back(), "pipe:4");

  o.h264 = true;
  o.lavfi = true;
  o.input = "testsrc";
  plan.withAudio = false;
  const auto h264 = EncodeCommand(o, plan);
  EXPECT_EQ(h264.back(), "pipe:3");
  EXPECT_NE(std::find(h264.begin(), h264.end(), "libx264"), h264.end());
  EXPECT_NE(std::find(h264.begin(), h264.end(), "lavfi"), h264.end());
  EXPECT_EQ(std::find(h264.begin(), h264.end(), "libmp3lame"), h264.end());
}

TEST(ParseProbeOutput, TakesTheFirstVideoStreamAndNotesAudio) {
  // Each codec_type line begins a new stream. The 0/0 rates of the audio stream must not count as
  // the video's, and the later 10x10 video stream must not replace the first.
  const InputInfo info = ParseProbeOutput(
      "codec_type=audio\nr_frame_rate=0/0\navg_frame_rate=0/0\n"
      "codec_type=video\nwidth=640\nheight=360\nr_frame_rate=30/1\navg_frame_rate=2997/100\n"
      "codec_type=video\nwidth=10\nheight=10\nr_frame_rate=5/1\navg_frame_rate=5/1\n");
  EXPECT_TRUE(info.hasVideo);
  EXPECT_TRUE(info.hasAudio);
  EXPECT_EQ(info.width, 640u);
  EXPECT_EQ(info.height, 360u);
  // The average rate, 2997/100, wins over r_frame_rate's 30/1.
  EXPECT_EQ(info.rate->num, 2997);
  const InputInfo source = ParseProbeOutput(
      "codec_type=video\nwidth=8\nheight=6\nr_frame_rate=25/1\navg_frame_rate=0/0\n");
  EXPECT_FALSE(source.hasAudio);
  // An average of 0/0 is no rate, so r_frame_rate's 25/1 is used.
  EXPECT_EQ(source.rate->num, 25);
}

}  // namespace
}  // namespace tilpaxo::nsvmux
