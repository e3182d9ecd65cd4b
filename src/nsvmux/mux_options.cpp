#include "nsvmux/mux_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace tilpaxo::nsvmux {
namespace {

std::optional<uint32_t> ParseCount(const std::string& text, uint32_t low, uint32_t high) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  const unsigned long value = std::strtoul(text.c_str(), nullptr, 10);
  if (value < low || value > high) return std::nullopt;
  return static_cast<uint32_t>(value);
}

bool ParseSize(const std::string& text, uint16_t& width, uint16_t& height) {
  const size_t x = text.find_first_of("xX");
  if (x == std::string::npos) return false;
  const auto w = ParseCount(text.substr(0, x), 2, 65534);
  const auto h = ParseCount(text.substr(x + 1), 2, 65534);
  // 4:2:0 pictures need even sides.
  if (!w || !h || *w % 2 != 0 || *h % 2 != 0) return false;
  width = static_cast<uint16_t>(*w);
  height = static_cast<uint16_t>(*h);
  return true;
}

std::optional<double> ParseSeconds(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(text.c_str(), &end);
  if (errno != 0 || *end != '\0' || !std::isfinite(value) || value <= 0) return std::nullopt;
  return value;
}

ParsedCommand Fail(std::string message) {
  ParsedCommand c;
  c.kind = ParsedCommand::Kind::kError;
  c.error = std::move(message) + "\nRun 'nsvmux --help' for the usage.";
  return c;
}

}  // namespace

ParsedCommand ParseCommandLine(const std::vector<std::string>& args) {
  ParsedCommand command;
  command.kind = ParsedCommand::Kind::kMux;
  MuxOptions& m = command.mux;
  bool probe = false;
  std::vector<std::string> positional;
  bool onlyNames = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (onlyNames || a.empty() || a[0] != '-' || a == "-") {
      positional.push_back(a);
      continue;
    }
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      return true;
    };
    std::string v;
    if (a == "--") {
      onlyNames = true;
    } else if (a == "--help" || a == "-h") {
      command.kind = ParsedCommand::Kind::kHelp;
      return command;
    } else if (a == "--probe") {
      probe = true;
    } else if (a == "--json") {
      command.probe.json = true;
    } else if (a == "--h264") {
      m.h264 = true;
    } else if (a == "--no-audio") {
      m.noAudio = true;
    } else if (a == "--lavfi") {
      m.lavfi = true;
    } else if (a == "--stats") {
      m.stats = true;
    } else if (a == "--fps") {
      if (!value(v)) return Fail("--fps needs a rate, for example --fps 30 or --fps 30000/1001.");
      m.rate = ParseRate(v);
      if (!m.rate)
        return Fail("NSV cannot express the frame rate '" + v +
                    "'. Use a whole rate from 1 to 127, or 30, 29.97, 25 or 23.976 multiplied "
                    "or divided by 1 to 16 (for example 60, 59.94, 12.5, 15).");
    } else if (a == "--size") {
      if (!value(v) || !ParseSize(v, m.width, m.height))
        return Fail("--size needs WIDTHxHEIGHT with even sides from 2 to 65534, e.g. 320x240.");
    } else if (a == "--duration") {
      std::optional<double> seconds;
      if (!value(v) || !(seconds = ParseSeconds(v)))
        return Fail("--duration needs a number of seconds above 0, e.g. --duration 30.");
      m.durationSeconds = seconds;
    } else if (a == "--video-bitrate") {
      std::optional<uint32_t> k;
      if (!value(v) || !(k = ParseCount(v, 16, 100000)))
        return Fail("--video-bitrate needs kilobits per second from 16 to 100000.");
      m.videoKbps = *k;
    } else if (a == "--audio-bitrate") {
      std::optional<uint32_t> k;
      if (!value(v) || !(k = ParseCount(v, 32, 320)))
        return Fail("--audio-bitrate needs kilobits per second from 32 to 320.");
      m.audioKbps = *k;
    } else {
      return Fail("Unknown option '" + a + "'. Put '--' before file names that begin with '-'.");
    }
  }
  if (probe) {
    if (positional.size() != 1) return Fail("--probe needs exactly one FILE.");
    command.kind = ParsedCommand::Kind::kProbe;
    command.probe.file = positional[0];
    return command;
  }
  if (command.probe.json) return Fail("--json goes with --probe.");
  if (positional.size() != 2) return Fail("nsvmux needs an INPUT and an OUTPUT.nsv.");
  m.input = positional[0];
  m.output = positional[1];
  if (m.input.empty() || m.output.empty()) return Fail("INPUT and OUTPUT must not be empty.");
  if (m.lavfi && !m.durationSeconds)
    return Fail("--lavfi sources may run forever: give --duration SECONDS.");
  return command;
}

std::string HelpText() {
  return R"(Usage:
  nsvmux [OPTIONS] INPUT OUTPUT.nsv     encode INPUT with ffmpeg and write an NSV file
  nsvmux --probe FILE [--json]          show what a streaming source sees in an NSV file

Encoding (needs ffmpeg, Debian package "ffmpeg"):
  --fps RATE            frame rate: 1..127, 30000/1001, 29.97, 23.976, 59.94, 12.5, ...
                        (default: the input's own rate, when NSV can express it)
  --size WxH            picture size, even sides (default: the input's size)
  --duration SECONDS    encode only the first SECONDS of INPUT
  --h264                H.264 video (fourcc H264) instead of MPEG-4 part 2 (fourcc XVID);
                        ffmpeg decodes it with "-c:v h264" before "-i"
  --video-bitrate K     video kilobits per second (default: constant quality)
  --audio-bitrate K     MP3 kilobits per second, 32..320 (default 128)
  --no-audio            leave the audio out (fourcc NONE); so does an input without audio
  --lavfi               INPUT is an ffmpeg filter source graph; needs --duration
  --stats               print on standard error the time spent in ffmpeg and in nsvmux
  --                    the names that follow are names even if they begin with "-"
  -h, --help            show this text

  Video gets a key frame every 2 seconds (more at scene cuts); each key frame starts a sync
  frame. Audio is MP3 at 44100 Hz, stereo. OUTPUT appears only when it is complete.

Probing:
  --probe FILE          first sync offset, formats, size, frame-rate code and frame duration,
                        frame, sync-frame and aux-chunk counts, every SUBT chunk, and where the
                        file stops parsing if it does
  --json                the same as one JSON object

Exit status: 0 done; 1 failure (the message says why); 2 usage error;
  with --probe, 3 when the file stops parsing before its end.

Example, a 30 s test clip from ffmpeg's test picture and tone:
  nsvmux --lavfi --duration 30 --size 320x240 --fps 30 \
    "testsrc=size=320x240:rate=30[out0];sine=frequency=440:sample_rate=44100[out1]" demo.nsv
)";
}

}  // namespace tilpaxo::nsvmux
