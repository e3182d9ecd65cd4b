/*
 * Builds the argument lists for ffprobe and ffmpeg and reads ffprobe's answer. The probe's text
 * becomes an InputInfo with the first video stream's size and rate; the encoder command is built
 * from the options and a finished plan. Both commands name the input in the same way, but only the
 * encoder gets the duration limit.
 */
#include "nsvmux/ffmpeg_command.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace tilpaxo::nsvmux {
namespace {

// "30000/1001" gives {30000, 1001}. "0/0", which ffprobe prints for an unknown rate, gives
// nothing, as does text without a slash or number, since atoll turns that into 0. Neither part of
// a returned rate is ever zero or negative.
std::optional<FrameRate> ParseFraction(const std::string& text) {
  const size_t slash = text.find('/');
  if (slash == std::string::npos) return std::nullopt;
  const long long num = std::atoll(text.substr(0, slash).c_str());
  const long long den = std::atoll(text.substr(slash + 1).c_str());
  if (num <= 0 || den <= 0) return std::nullopt;
  return FrameRate{num, den};
}

// Fixed notation to the microsecond, never an exponent: 1.5 becomes "1.500000".
std::string SecondsText(double seconds) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", seconds);
  return text;
}

}  // namespace

std::vector<std::string> InputArguments(const MuxOptions& options) {
  std::vector<std::string> args;
  // ffmpeg applies an option to the next file named, so "-t" must stand before "-i" to limit how
  // much input is read.
  if (options.durationSeconds) {
    args.push_back("-t");
    args.push_back(SecondsText(*options.durationSeconds));
  }
  // With lavfi the input is a filter graph description, not a file name, so it takes no "file:"
  // prefix.
  if (options.lavfi) {
    args.insert(args.end(), {"-f", "lavfi", "-i", options.input});
  } else {
    args.insert(args.end(), {"-i", "file:" + options.input});
  }
  return args;
}

std::vector<std::string> ProbeCommand(const MuxOptions& options) {
  // Without wrappers the output is bare key=value lines, with nothing between two streams.
  // ParseProbeOutput tells them apart by codec_type, which ffprobe prints before the stream's
  // other fields asked for here.
  std::vector<std::string> args = {"ffprobe",
                                   "-hide_banner",
                                   "-v",
                                   "error",
                                   "-show_entries",
                                   "stream=codec_type,width,height,avg_frame_rate,r_frame_rate",
                                   "-of",
                                   "default=noprint_wrappers=1"};
  // ffprobe takes "-f lavfi" and "-i" as ffmpeg does; a duration means nothing to it.
  if (options.lavfi) {
    args.insert(args.end(), {"-f", "lavfi", "-i", options.input});
  } else {
    args.insert(args.end(), {"-i", "file:" + options.input});
  }
  return args;
}

InputInfo ParseProbeOutput(const std::string& text) {
  InputInfo info;
  std::istringstream lines(text);
  std::string line;
  std::string type;
  bool inFirstVideo = false;
  std::optional<FrameRate> avg;
  std::optional<FrameRate> real;
  while (std::getline(lines, line)) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    const std::string value = line.substr(eq + 1);
    if (key == "codec_type") {
      // Must be worked out before hasVideo is set on the next line. A second video stream, such as
      // cover art, then gets false, and its size and rate do not overwrite the first one's.
      inFirstVideo = value == "video" && !info.hasVideo;
      if (value == "video") info.hasVideo = true;
      if (value == "audio") info.hasAudio = true;
    } else if (inFirstVideo && key == "width") {
      info.width = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
    } else if (inFirstVideo && key == "height") {
      info.height = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
    } else if (inFirstVideo && key == "avg_frame_rate") {
      avg = ParseFraction(value);
    } else if (inFirstVideo && key == "r_frame_rate") {
      real = ParseFraction(value);
    }
  }
  // The average rate describes a file with variable timing better; sources only know the other.
  info.rate = avg ? avg : real;
  return info;
}

std::vector<std::string> EncodeCommand(const MuxOptions& options, const EncodePlan& plan) {
  std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-nostdin", "-v", "error"};
  const std::vector<std::string> input = InputArguments(options);
  args.insert(args.end(), input.begin(), input.end());

  const std::string size = std::to_string(plan.width) + ":" + std::to_string(plan.height);
  // A key picture at least every two seconds: a rate of 29.97 gives 60. A rate of 0.2 would round
  // to 0, so the result is held at 1 or more.
  const long gop = std::max(1L, std::lround(2.0 * plan.rate.rate.Value()));
  // The fps filter takes each picture at its time and ends with the input, so N seconds give
  // N * rate pictures whatever the input's rate; "-r" with a constant rate would pad the end.
  // It goes first, so that only the pictures kept are scaled.
  const std::string filters = "fps=" + plan.rate.rate.Text() + ",scale=" + size;
  // "0:v:0" is the same first video stream that the probe describes. "-bf 0" turns B-frames off,
  // so pictures leave the encoder in display order; the raw stream has no timestamps to reorder
  // them by.
  args.insert(args.end(), {"-map", "0:v:0", "-an", "-sn", "-dn", "-vf", filters, "-pix_fmt",
                           "yuv420p", "-bf", "0", "-g", std::to_string(gop)});
  if (options.h264) {
    args.insert(args.end(), {"-c:v", "libx264"});
    // Constant quality applies only when no bitrate is given; otherwise "-b:v" below steers the
    // encoder.
    if (options.videoKbps == 0) args.insert(args.end(), {"-crf", "23"});
  } else {
    args.insert(args.end(), {"-c:v", "mpeg4"});
    if (options.videoKbps == 0) args.insert(args.end(), {"-q:v", "4"});
  }
  if (options.videoKbps != 0) {
    args.insert(args.end(), {"-b:v", std::to_string(options.videoKbps) + "k"});
  }
  // The output name closes the first output's options; those added after it belong to the second.
  // The raw formats carry no container, and the caller must have descriptor 3 open in the child.
  args.insert(args.end(), {"-f", options.h264 ? "h264" : "m4v", "pipe:3"});

  // ffmpeg fails when "0:a:0" matches no stream, so withAudio may be set only for an input that
  // has sound. Turning off the ID3v2 tag and the Xing header makes the output start directly with
  // sound frames. The fixed 44100 Hz is the rate at which kMp3LeadInSamples comes to 25 ms.
  if (plan.withAudio) {
    args.insert(args.end(), {"-map",
                             "0:a:0",
                             "-vn",
                             "-sn",
                             "-dn",
                             "-c:a",
                             "libmp3lame",
                             "-ar",
                             "44100",
                             "-ac",
                             "2",
                             "-b:a",
                             std::to_string(options.audioKbps) + "k",
                             "-id3v2_version",
                             "0",
                             "-write_xing",
                             "0",
                             "-f",
                             "mp3",
                             "pipe:4"});
  }
  return args;
}

}  // namespace tilpaxo::nsvmux
