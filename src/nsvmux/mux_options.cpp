/*
 * Turns the command-line arguments into a ParsedCommand and builds the help text from the same
 * option table. An OptionReader works on the specs taken from that table, and the index in its
 * events leads back to the row whose apply function checks the value and stores it in a shared
 * Reading. Conditions that involve operands or several options are tested after the loop, because
 * the arguments can come in any order. Mistakes are returned as a UsageError command.
 */
#include "nsvmux/mux_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "common/option_reader.h"

namespace tilpaxo::nsvmux {
namespace {

// Accepts plain decimal digits within low..high, both included; a sign, a space or a unit such as
// "128k" gives nullopt. Leading zeros are allowed within the nine characters, a length that also
// keeps the value inside 32 bits.
std::optional<uint32_t> ParseCount(const std::string& text, uint32_t low, uint32_t high) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  const unsigned long value = std::strtoul(text.c_str(), nullptr, 10);
  if (value < low || value > high) return std::nullopt;
  return static_cast<uint32_t>(value);
}

// Splits at the first x or X, so "320x240x2" fails because "240x2" is not a number. The two
// outputs are written only after both sides have passed, so a failure leaves them untouched.
bool ParseSize(const std::string& text, uint16_t& width, uint16_t& height) {
  const size_t separator = text.find_first_of("xX");
  if (separator == std::string::npos) return false;
  const auto parsedWidth = ParseCount(text.substr(0, separator), 2, 65534);
  const auto parsedHeight = ParseCount(text.substr(separator + 1), 2, 65534);
  // 4:2:0 pictures need even sides.
  if (!parsedWidth || !parsedHeight || *parsedWidth % 2 != 0 || *parsedHeight % 2 != 0) {
    return false;
  }
  width = static_cast<uint16_t>(*parsedWidth);
  height = static_cast<uint16_t>(*parsedHeight);
  return true;
}

std::optional<double> ParseSeconds(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(text.c_str(), &end);
  // Each test catches something different: errno a number out of range, *end trailing text as in
  // "30s", isfinite the words "inf" and "nan" that strtod accepts. Zero is refused as well, while
  // "1e2" is read as 100.
  if (errno != 0 || *end != '\0' || !std::isfinite(value) || value <= 0) return std::nullopt;
  return value;
}

// Starts from a fresh command, so nothing read before the mistake reaches the caller.
ParsedCommand Fail(std::string message) {
  ParsedCommand command;
  command.action = ParsedCommand::Action::UsageError;
  command.error = std::move(message) + "\nRun 'nsvmux --help' for the usage.";
  return command;
}

// What the options have said so far.
struct Reading {
  ParsedCommand command;
  // Kept as a flag until the arguments have been read, since it decides how many operands are
  // needed and what they mean.
  bool probe = false;
  // Tested after each applied option, so that help ends the reading at once.
  bool help = false;
};

// Takes an option's value; gives what is wrong with it, or nothing when it is good.
using Apply = std::optional<std::string> (*)(Reading& reading, const std::string& value);

// The command line's one table, in the order of the usage; groups: 0 encoding, 1 probing.
struct Option {
  OptionSpec spec;
  std::string needs;  // the message when the value is missing
  // A plain function pointer, so a lambda stored here must not capture anything. It is null in the
  // row that exists for the usage text.
  Apply apply;
};

// Names the empty result, because here an empty optional means success and a filled one carries
// the error message.
std::optional<std::string> Taken() {
  return std::nullopt;
}

// Makes one function per bool member, with the member chosen at compile time, so its address fits
// Apply without a capture. The value argument is unused because switches take none.
template <bool MuxOptions::*field>
std::optional<std::string> Switch(Reading& reading, const std::string&) {
  reading.command.mux.*field = true;
  return Taken();
}

constexpr int kEncoding = 0;
constexpr int kProbing = 1;

// The table is built on the first call and shared afterwards. A row's position matters twice: it
// is the index by which events find their row, and it sets the order of the specs passed to the
// usage.
const std::vector<Option>& Options() {
  using Value = OptionSpec::Value;
  // These messages are static so that the captureless lambdas below can name them. Each serves
  // both a missing value and a bad one, which keeps the two replies the same.
  static const std::string kSizeNeeds =
      "--size needs WIDTHxHEIGHT with even sides from 2 to 65534, e.g. 320x240.";
  static const std::string kDurationNeeds =
      "--duration needs a number of seconds above 0, e.g. --duration 30.";
  static const std::string kVideoNeeds =
      "--video-bitrate needs kilobits per second from 16 to 100000.";
  static const std::string kAudioNeeds =
      "--audio-bitrate needs kilobits per second from 32 to 320.";
  static const std::vector<Option> options = {
      {{"fps", '\0', Value::Required, "RATE",
        "frame rate: 1..127, 30000/1001, 29.97, 23.976, 59.94, 12.5, ...\n"
        "(default: the input's own rate, when NSV can express it)",
        kEncoding},
       "--fps needs a rate, for example --fps 30 or --fps 30000/1001.",
       [](Reading& reading, const std::string& value) -> std::optional<std::string> {
         // Stores the exact rate together with its code, so Plan can use the choice without
         // another search.
         reading.command.mux.rate = ParseRate(value);
         if (reading.command.mux.rate) return Taken();
         return "NSV cannot express the frame rate '" + value +
                "'. Use a whole rate from 1 to 127, or 30, 29.97, 25 or 23.976 multiplied "
                "or divided by 1 to 16 (for example 60, 59.94, 12.5, 15).";
       }},
      {{"size", '\0', Value::Required, "WxH",
        "picture size, even sides (default: the input's size)", kEncoding},
       kSizeNeeds,
       [](Reading& reading, const std::string& value) -> std::optional<std::string> {
         // Both sides are set together or not at all; Plan relies on this when it tests the width
         // alone.
         if (!ParseSize(value, reading.command.mux.width, reading.command.mux.height)) {
           return kSizeNeeds;
         }
         return Taken();
       }},
      {{"duration", '\0', Value::Required, "SECONDS", "encode only the first SECONDS of INPUT",
        kEncoding},
       kDurationNeeds,
       [](Reading& reading, const std::string& value) -> std::optional<std::string> {
         reading.command.mux.durationSeconds = ParseSeconds(value);
         if (!reading.command.mux.durationSeconds) return kDurationNeeds;
         return Taken();
       }},
      {{"h264", '\0', Value::None, "",
        "H.264 video (fourcc H264) instead of MPEG-4 part 2 (fourcc XVID);\n"
        "ffmpeg decodes it with \"-c:v h264\" before \"-i\"",
        kEncoding},
       "",
       &Switch<&MuxOptions::h264>},
      {{"video-bitrate", '\0', Value::Required, "K",
        "video kilobits per second (default: constant quality)", kEncoding},
       kVideoNeeds,
       [](Reading& reading, const std::string& value) -> std::optional<std::string> {
         // The lower bound of 16 keeps a given bitrate apart from 0, which stands for constant
         // quality.
         const std::optional<uint32_t> kbps = ParseCount(value, 16, 100000);
         if (!kbps) return kVideoNeeds;
         reading.command.mux.videoKbps = *kbps;
         return Taken();
       }},
      {{"audio-bitrate", '\0', Value::Required, "K",
        "MP3 kilobits per second, 32..320 (default 128)", kEncoding},
       kAudioNeeds,
       [](Reading& reading, const std::string& value) -> std::optional<std::string> {
         const std::optional<uint32_t> kbps = ParseCount(value, 32, 320);
         if (!kbps) return kAudioNeeds;
         reading.command.mux.audioKbps = *kbps;
         return Taken();
       }},
      {{"no-audio", '\0', Value::None, "",
        "leave the audio out (fourcc NONE); so does an input without audio", kEncoding},
       "",
       &Switch<&MuxOptions::noAudio>},
      {{"lavfi", '\0', Value::None, "", "INPUT is an ffmpeg filter source graph; needs --duration",
        kEncoding},
       "",
       &Switch<&MuxOptions::lavfi>},
      {{"stats", '\0', Value::None, "",
        "print on standard error the time spent in ffmpeg and in nsvmux", kEncoding},
       "",
       &Switch<&MuxOptions::stats>},
      // Not an option: the usage's row for the end of the options.
      {{"", '\0', Value::None, "", "the names that follow are names even if they begin with \"-\"",
        kEncoding},
       "",
       nullptr},
      {{"help", 'h', Value::None, "", "show this text", kEncoding},
       "",
       [](Reading& reading, const std::string&) {
         // Only raises the flag; ParseCommandLine builds the help command itself.
         reading.help = true;
         return Taken();
       }},
      {{"probe", '\0', Value::None, "FILE",
        "first sync offset, formats, size, frame-rate code and frame duration,\n"
        "frame, sync-frame and aux-chunk counts, every SUBT chunk, and where the\n"
        "file stops parsing if it does",
        kProbing},
       "",
       [](Reading& reading, const std::string&) {
         // Although the usage shows FILE, the option takes no value: the name arrives as an
         // ordinary operand. That is why "--probe --json FILE" works too.
         reading.probe = true;
         return Taken();
       }},
      {{"json", '\0', Value::None, "", "the same as one JSON object", kProbing},
       "",
       [](Reading& reading, const std::string&) {
         reading.command.probe.json = true;
         return Taken();
       }},
  };
  return options;
}

// Copies the specs in table order, so that an index into this list is also an index into
// Options().
std::vector<OptionSpec> Specs() {
  std::vector<OptionSpec> specs;
  for (const Option& option : Options()) {
    specs.push_back(option.spec);
  }
  return specs;
}

}  // namespace

ParsedCommand ParseCommandLine(const std::vector<std::string>& args) {
  const std::vector<Option>& options = Options();
  const std::vector<OptionSpec> specs = Specs();
  Reading reading;
  // Muxing is assumed until --probe says otherwise; a new ParsedCommand would start as a
  // UsageError.
  reading.command.action = ParsedCommand::Action::Mux;
  std::vector<std::string> operands;
  // Values follow their option as the next argument; "--fps=30" is no option.
  OptionReader reader(args, specs, false);
  while (const std::optional<OptionEvent> event = reader.Next()) {
    switch (event->kind) {
      case OptionEvent::Kind::Operand:
        operands.push_back(event->value);
        continue;
      case OptionEvent::Kind::Unknown:
      case OptionEvent::Kind::UnwantedValue:
        return Fail("Unknown option '" + event->value +
                    "'. Put '--' before file names that begin with '-'.");
      case OptionEvent::Kind::MissingValue:
        // Rows that take no value have an empty message here, as there is nothing that could be
        // missing.
        return Fail(options[event->index].needs);
      case OptionEvent::Kind::Option:
        break;
    }
    // An engaged optional is the error text, and the first one ends the parsing.
    if (std::optional<std::string> error = options[event->index].apply(reading, event->value)) {
      return Fail(std::move(*error));
    }
    // Help wins over whatever follows it, but not over an earlier mistake: "--help --bogus" shows
    // the help, "--bogus --help" fails. Operands are not counted in this case.
    if (reading.help) {
      ParsedCommand help;
      help.action = ParsedCommand::Action::Help;
      return help;
    }
  }

  ParsedCommand& command = reading.command;
  // Probing returns before the checks for encoding, so it needs neither an output name nor a
  // duration.
  if (reading.probe) {
    if (operands.size() != 1) return Fail("--probe needs exactly one FILE.");
    command.action = ParsedCommand::Action::Probe;
    command.probe.file = operands[0];
    return command;
  }
  // Tested only now, because --json may stand before --probe.
  if (command.probe.json) return Fail("--json goes with --probe.");
  if (operands.size() != 2) return Fail("nsvmux needs an INPUT and an OUTPUT.nsv.");
  MuxOptions& mux = command.mux;
  mux.input = operands[0];
  mux.output = operands[1];
  if (mux.input.empty() || mux.output.empty()) return Fail("INPUT and OUTPUT must not be empty.");
  // The duration may follow --lavfi, so the pair can be judged only after the loop.
  if (mux.lavfi && !mux.durationSeconds) {
    return Fail("--lavfi sources may run forever: give --duration SECONDS.");
  }
  return command;
}

// The option rows come from the table that also drives the parsing, one group per section, so a
// new row shows up here by itself. The surrounding text is written by hand and has to be kept in
// step with the behaviour.
std::string HelpText() {
  return R"(Usage:
  nsvmux [OPTIONS] INPUT OUTPUT.nsv     encode INPUT with ffmpeg and write an NSV file
  nsvmux --probe FILE [--json]          show what a streaming source sees in an NSV file

Encoding (needs ffmpeg, Debian package "ffmpeg"):
)" + OptionRows(Specs(), kEncoding) +
         R"(
  Video gets a key frame every 2 seconds (more at scene cuts); each key frame starts a sync
  frame. Audio is MP3 at 44100 Hz, stereo. OUTPUT appears only when it is complete.

Probing:
)" + OptionRows(Specs(), kProbing) +
         R"(
Exit status: 0 done; 1 failure (the message says why); 2 usage error;
  with --probe, 3 when the file stops parsing before its end.

Example, a 30 s test clip from ffmpeg's test picture and tone:
  nsvmux --lavfi --duration 30 --size 320x240 --fps 30 \
    "testsrc=size=320x240:rate=30[out0];sine=frequency=440:sample_rate=44100[out1]" demo.nsv
)";
}

}  // namespace tilpaxo::nsvmux
