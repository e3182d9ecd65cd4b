/*
 * Turns the argument list into a CommandLine or a usage error, and builds the help text from the
 * same option table. ParseCommandLine hands the table's specs to an OptionReader, uses each
 * event's index to find the table row, and lets the row's function write into a Reading. Options
 * may come in any order, so rules that join several of them are checked only after the last
 * argument. Help and version leave before the checks that a run needs, and paths are made absolute
 * only for a run.
 */
#include "host/command_line.h"

#include <filesystem>
#include <string_view>

#include "common/defaults.h"
#include "common/int_from_text.h"
#include "common/option_reader.h"
#include "common/playlist_extension.h"

namespace tilpaxo {

namespace {

// Takes digits only, so a sign or a space is refused, while leading zeros pass: "00080" is port
// 80.
bool IsPortText(const std::string& text) {
  if (text.empty() || text.size() > 5) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  // At most five digits get here, so the value is 99999 at the largest and std::stoi can neither
  // overflow nor throw.
  const int value = std::stoi(text);
  return value >= 1 && value <= 65534;  // the source port is one above it
}

// A text that the Trukme field reads as a number rather than falling back to its default.
bool IsIntegerText(const std::string& text) {
  // The second argument is the fallback: "abc" gives 0 and then 1, which differ, while "7" gives 7
  // both times. One call would not do, since a fallback of 0 looks the same as the text "0".
  return IntFromText(text, 0) == IntFromText(text, 1);
}

// Resolves against the directory that is current at the call; the file need not exist. The
// error_code overload reports a failure as an empty path instead of throwing, and then the text is
// kept as given.
std::string Absolute(const std::string& path) {
  std::error_code ignored;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
  return absolute.empty() ? path : absolute.string();
}

// What the options have said so far.
struct Reading {
  CommandLine line;
  // Only noted while reading, so that a wrong option after --help is still reported.
  bool help = false;
  bool version = false;
  // Needed because livePort has a default: its value alone cannot tell a --live-port that names
  // the default from one that was not given.
  bool livePortGiven = false;
};

// Takes an option's value; fails with the usage error's message when the value is bad.
using Apply = Result<> (*)(Reading& reading, const std::string& value);

// The command line's one table: the options in the order the usage lists them.
struct Option {
  OptionSpec spec;
  bool headlessOnly;  // the window has its own fields for it
  std::string needs;  // the message when the value is missing
  // A plain function pointer, so the table's lambdas capture nothing and everything they set goes
  // through the Reading.
  Apply apply;
  bool refuseEmpty = false;  // an empty value is missing too: a name is needed
};

// Table entries for a switch that sets a field and for a text kept as given.
template <bool CommandLine::*field, bool value>
Result<> Switch(Reading& reading, const std::string&) {
  // The value is ignored because a switch given one ends in the UnwantedValue error before this
  // runs. The template's `value` lets an option turn a field off, as --no-title does with
  // sendTitle.
  reading.line.*field = value;
  return {};
}
template <std::optional<std::string> CommandLine::*field>
Result<> Text(Reading& reading, const std::string& value) {
  // Assigning sets the optional even when the text is empty, so an empty --language counts as
  // given, unlike one left out. When an option is repeated, the last value stays.
  reading.line.*field = value;
  return {};
}

Result<> Help(Reading& reading, const std::string&) {
  reading.help = true;
  return {};
}

// `option` is the full name with its dashes, as it goes into the message. The upper limit leaves
// room for the port above: 65534 still has 65535, 65535 would have none.
Result<> CheckPort(const std::string& option, const std::string& value) {
  if (IsPortText(value)) return {};
  return Failure("option " + option + " needs a number from 1 to 65534, not \"" + value + "\"");
}

// Built once, on the first call, and unchanged afterwards, so references to it and to its rows
// stay good until the program ends.
const std::vector<Option>& Options() {
  using Value = OptionSpec::Value;
  static const std::vector<Option> options = {
      {{"headless", '\0', Value::None, "", "stream without a window"},
       false,
       "",
       &Switch<&CommandLine::headless, true>},
      {{"server", '\0', Value::Required, "HOST",
        std::string("the server's address (default ") + defaults::kServer +
            "); HOST/MOUNT streams to that icecast2 mount on port N"},
       true,
       "option --server needs a host name",
       &Text<&CommandLine::server>,
       true},
      {{"port", '\0', Value::Required, "N",
        std::string("the server's port; the source logs in on N+1 (default ") +
            defaults::kPortText + ")"},
       true,
       "option --port needs a number",
       [](Reading& r, const std::string& value) -> Result<> {
         // Checked before it is stored, so a bad value leaves port unset. The text is kept as
         // typed, not as a number.
         if (Result<> port = CheckPort("--port", value); !port) return port;
         r.line.port = value;
         return {};
       }},
      {{"password-file", '\0', Value::Required, "F",
        "read the source password from the first line of F\n"
        "(else $TILPAXO_PASSWORD, else the settings, else the\n"
        "built-in default)"},
       true,
       "option --password-file needs a file name",
       &Text<&CommandLine::passwordFile>,
       true},
      {{"headers", '\0', Value::Required, "F",
        "the header lines sent at login, one per line, from F"},
       true,
       "option --headers needs a file name",
       &Text<&CommandLine::headersFile>,
       true},
      {{"loop", '\0', Value::None, "", "put each finished file back at the end of the queue"},
       true,
       "",
       &Switch<&CommandLine::loop, true>},
      {{"no-title", '\0', Value::None, "", "do not send the file names as titles"},
       true,
       "",
       &Switch<&CommandLine::sendTitle, false>},
      {{"playlist", '\0', Value::Required, "F",
        "import F as a playlist (names ending in .m3u or .txt are\n"
        "imported anyway): the lines naming existing files are queued"},
       false,
       "option --playlist needs a file name",
       [](Reading& r, const std::string& value) -> Result<> {
         // Both lists grow together, here and for plain operands, so that one index means the same
         // entry in each. The flag is true whatever the name's ending, and the entry keeps its
         // place among the other files.
         r.line.files.push_back(value);
         r.line.playlists.push_back(true);
         return {};
       },
       true},
      {{"auto-add", '\0', Value::Required, "DIR",
        "keep the queue topped up with random *.nsv files from DIR,\n"
        "which becomes the current directory; runs until stopped"},
       true,
       "option --auto-add needs a directory",
       &Text<&CommandLine::autoAddDirectory>,
       true},
      {{"no-repeat", '\0', Value::None, "", "auto-add avoids its last ten picks"},
       true,
       "",
       &Switch<&CommandLine::noRepeat, true>},
      {{"language", '\0', Value::Required, "TEXT",
        std::string("the language of subtitles (default ") + defaults::kLanguage + ")"},
       true,
       "option --language needs a text",
       &Text<&CommandLine::language>},
      {{"subtitle-duration", '\0', Value::Required, "N",
        std::string("the duration written into subtitles (default ") +
            defaults::kSubtitleDurationText + ")"},
       true,
       "option --subtitle-duration needs a number",
       [](Reading& r, const std::string& value) -> Result<> {
         if (!IsIntegerText(value)) {
           return Failure("option --subtitle-duration needs a number, not \"" + value + "\"");
         }
         r.line.subtitleDuration = value;
         return {};
       }},
      {{"settings", '\0', Value::Required, "FILE",
        "use FILE as the settings file: the window keeps its\n"
        "settings there; --headless takes its defaults from it\n"
        "instead of the window's file (read when it exists)"},
       false,
       "option --settings needs a file name",
       &Text<&CommandLine::settingsFile>,
       true},
      {{"wait-for-live", '\0', Value::None, "",
        "relay title requests sent to port " + std::to_string(defaults::kLivePort) +
            " to the server, when\n"
            "they carry the password; port " +
            std::to_string(defaults::kLivePort + 1) +
            " takes and discards;\n"
            "needs a password of your own (not empty, not built-in)"},
       true,
       "",
       &Switch<&CommandLine::waitForLive, true>},
      {{"live-port", '\0', Value::Required, "N",
        "use ports N and N+1 instead of " + std::to_string(defaults::kLivePort) + " and " +
            std::to_string(defaults::kLivePort + 1)},
       true,
       "option --live-port needs a number",
       [](Reading& r, const std::string& value) -> Result<> {
         if (Result<> port = CheckPort("--live-port", value); !port) return port;
         // CheckPort has passed, so std::stoi gets one to five digits and livePort + 1 is at most
         // 65535.
         r.line.livePort = std::stoi(value);
         r.livePortGiven = true;
         return {};
       }},
      {{"live-takeover", '\0', Value::None, "",
        "with --wait-for-live: a live encoder that logs in to port\n"
        "5001 with the password takes the air while it sends; the\n"
        "queue holds its place and comes back when it stops"},
       true,
       "",
       &Switch<&CommandLine::liveTakeover, true>},
      {{"help", '\0', Value::None, "", "show this text"}, false, "", &Help},
      // -h, which the usage does not list.
      {{"", 'h', Value::None, "", ""}, false, "", &Help},
      {{"version", '\0', Value::None, "", "show the version"},
       false,
       "",
       [](Reading& r, const std::string&) -> Result<> {
         r.version = true;
         return {};
       }},
      // Never the password itself on the command line: other users can read process arguments.
      // Named here, unlisted, so that it is refused by name rather than taken for an
      // abbreviation of --password-file.
      {{"password", '\0', Value::Optional, "", ""},
       true,
       "",
       [](Reading&, const std::string&) -> Result<> {
         // The value is optional so that the option reaches this message with or without one. The
         // message does not repeat what was typed, which may be a password.
         return Failure(
             "there is no --password option; use --password-file FILE or the environment "
             "variable TILPAXO_PASSWORD");
       }},
  };
  return options;
}

// The order must stay that of Options(), because an event's index into these specs is used on the
// table too. Unlisted rows are included: the reader has to know -h and --password.
std::vector<OptionSpec> Specs() {
  std::vector<OptionSpec> specs;
  for (const Option& option : Options()) specs.push_back(option.spec);
  return specs;
}

}  // namespace

Result<CommandLine> ParseCommandLine(const std::vector<std::string>& args, FrontEnd frontEnd) {
  const std::vector<Option>& options = Options();
  const std::vector<OptionSpec> specs = Specs();
  Reading reading;
  // A reference into `reading`, so what the table's functions set shows up here.
  CommandLine& line = reading.line;
  // A headless-only program starts with true, so its options never fail for want of --headless;
  // giving the switch sets the same value again.
  line.headless = frontEnd == FrontEnd::HeadlessOnly;
  std::string headlessOnly;  // the first option that only a run without the window takes

  OptionReader reader(args, specs, true);
  while (const std::optional<OptionEvent> event = reader.Next()) {
    if (event->kind == OptionEvent::Kind::Operand) {
      line.files.push_back(event->value);
      // One entry for each file, also when it is false, keeps the two lists the same length.
      line.playlists.push_back(HasPlaylistExtension(event->value));
      continue;
    }
    // Must come before the table lookup, since an unknown option has no row there.
    if (event->kind == OptionEvent::Kind::Unknown) {
      return Failure("unknown option " + event->value);
    }
    const Option& option = options[event->index];
    const std::string name = "--" + option.spec.name;
    // Only noted, not refused yet, because --headless may still follow, as in "--loop --headless
    // a.nsv". The first such option is kept, and the error names that one.
    if (option.headlessOnly && headlessOnly.empty()) headlessOnly = name;
    switch (event->kind) {
      case OptionEvent::Kind::MissingValue:
        return Failure(option.needs);
      case OptionEvent::Kind::UnwantedValue:
        return Failure("option " + name + " takes no value");
      default:
        break;
    }
    // "--server=" ends here with the same message as a --server without a value. --port and
    // --subtitle-duration leave the flag off, as their own checks judge an empty text.
    if (option.refuseEmpty && event->value.empty()) return Failure(option.needs);
    if (Result<> taken = option.apply(reading, event->value); !taken) return Failure(taken.error());
  }

  // These two checks come before help and version, so "--help --live-port 8000" is still a usage
  // error.
  if (reading.livePortGiven && !line.waitForLive) {
    return Failure("option --live-port needs --wait-for-live");
  }
  if (line.liveTakeover && !line.waitForLive) {
    return Failure("option --live-takeover needs --wait-for-live");
  }
  // Comes before the checks below, so "--help" needs no file and "--loop --help" needs no
  // --headless. Help wins when --version is given too.
  if (reading.help) {
    line.action = CommandLine::Action::Help;
    return line;
  }
  if (reading.version) {
    line.action = CommandLine::Action::Version;
    return line;
  }
  if (!line.headless) {
    // The window has its own fields for these; the command line only queues files.
    if (!headlessOnly.empty()) return Failure("option " + headlessOnly + " needs --headless");
  } else if (line.files.empty() && !line.autoAddDirectory) {
    // A --playlist file counts, as it is in `files` too. Only the program that has a window names
    // --headless in the message.
    return Failure(frontEnd == FrontEnd::HeadlessOnly
                       ? "needs at least one FILE or PLAYLIST to stream, or --auto-add"
                       : "--headless needs at least one FILE or PLAYLIST to stream, or --auto-add");
  }
  // Done before the run starts, because --auto-add changes the current directory and a relative
  // name would then mean another file.
  for (std::string& file : line.files) file = Absolute(file);
  if (line.settingsFile) line.settingsFile = Absolute(*line.settingsFile);
  line.action = CommandLine::Action::Run;
  return line;
}

namespace {

// `settingsLocation` lands in the middle of a sentence that adds its own full stop. The exit codes
// are written out here, so they must be kept in step with the kExit constants.
std::string UsageTail(const std::string& settingsLocation) {
  return "\n"
         "Each line read from standard input is sent as a subtitle: it goes into the next\n"
         "frame without aux chunks. A line that arrives while the previous subtitle still\n"
         "waits for its frame is not sent. The end of standard input ends only the reading.\n"
         "\n"
         "The window's settings file (server, port, password, header lines, loop, titles,\n"
         "auto-add, no-repeat, language and duration) gives the defaults that options\n"
         "override; a headless run never writes it. It is " +
         settingsLocation +
         ".\n"
         "\n"
         "Exit status: 0 when the queue has been streamed to its end or after SIGINT,\n"
         "SIGTERM or SIGHUP, 1 when the start fails (the log says why), 2 on a usage error.\n";
}

}  // namespace

// Both variants take their option rows from the table, but the headings about --headless are
// written by hand and have to follow a change to a row's headlessOnly.
std::string UsageText(const std::string& programName, const std::string& settingsLocation,
                      FrontEnd frontEnd) {
  if (frontEnd == FrontEnd::HeadlessOnly) {
    return "Usage: " + programName +
           " [OPTIONS] FILE|PLAYLIST...\n"
           "Streams NSV files, one after another at their frame rate, as the live source of a\n"
           "SHOUTcast (version 1) server, without a window; the log goes to standard output.\n"
           "Under systemd (NOTIFY_SOCKET set) it reports when it is on the air or waits for\n"
           "files, its status, the watchdog's keep-alive and its stop.\n"
           "\n"
           "Options (--headless is accepted and changes nothing):\n" +
           OptionRows(Specs()) + UsageTail(settingsLocation);
  }
  return "Usage: " + programName +
         " [FILE|PLAYLIST...]\n"
         "       " +
         programName +
         " --headless [OPTIONS] FILE|PLAYLIST...\n"
         "Streams NSV files, one after another at their frame rate, as the live source of a\n"
         "SHOUTcast (version 1) server. Without --headless the window opens with the files\n"
         "queued; \"Stream > Let's stream\" starts. With --headless the log goes to standard\n"
         "output.\n"
         "\n"
         "Options (all but --playlist and --settings need --headless):\n" +
         OptionRows(Specs()) + UsageTail(settingsLocation);
}

}  // namespace tilpaxo
