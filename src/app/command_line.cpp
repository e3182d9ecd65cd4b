/*
 * Turns the program's arguments into a CommandLine whose action says what to do next (run, show
 * help, show the version or report a usage error), and builds the help text. One pass from left to
 * right fills in the fields and stops at the first argument it cannot accept. Rules that involve
 * several options are checked only after that pass, so the order in which the options were typed
 * does not matter to them. The order of those later checks matters, since the first one that
 * applies decides the result. File names are made absolute last, and only for a run.
 */
#include "app/command_line.h"

#include <filesystem>
#include <string_view>

#include "common/defaults.h"
#include "common/int_from_text.h"

namespace tilpaxo {

namespace {

// Judges by the name alone, without opening the file. Only ASCII capitals are folded, so the
// answer does not depend on the locale: "LIST.M3U" matches.
bool HasPlaylistExtension(const std::string& name) {
  const auto endsWith = [&name](std::string_view extension) {
    // Must come before the subtraction below, which is unsigned: a three-letter name less a
    // four-letter extension would wrap round to a huge index.
    if (name.size() < extension.size()) return false;
    for (size_t i = 0; i < extension.size(); ++i) {
      const char c = name[name.size() - extension.size() + i];
      // Only the name's side is folded, so an extension passed in must be in lower case.
      if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != extension[i]) {
        return false;
      }
    }
    return true;
  };
  return endsWith(".m3u") || endsWith(".txt");
}

// Digits only, so forms that std::stoi would let through, such as "+80", " 80" or "80x", are
// refused. The limit of five characters caps the number at 99999, so the conversion cannot
// overflow and throw. Leading zeros within that length pass: "00080" counts as 80.
bool IsPortText(const std::string& text) {
  if (text.empty() || text.size() > 5) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  const int value = std::stoi(text);
  return value >= 1 && value <= 65534;  // the source port is one above it
}

// A text that the Trukme field reads as a number rather than falling back to its default.
bool IsIntegerText(const std::string& text) {
  // The second argument is the fallback. Two different fallbacks show whether it was used: "abc"
  // would give 0 and then 1, while a text that is read as 7 gives 7 both times. One call alone
  // could not tell a real 0 from the fallback.
  return IntFromText(text, 0) == IntFromText(text, 1);
}

// Takes the line by value and keeps what was parsed before the error, so a caller has to look at
// the action before it relies on the other fields.
CommandLine Usage(CommandLine line, std::string message) {
  line.action = CommandLine::Action::UsageError;
  line.error = std::move(message);
  return line;
}

// The overload with an error code returns an empty path instead of throwing when the current
// directory cannot be found; the name is then kept as given. The file need not exist.
std::string Absolute(const std::string& path) {
  std::error_code ignored;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
  return absolute.empty() ? path : absolute.string();
}

}  // namespace

// Expects the arguments without the program's name, since the first element is treated like the
// others and would be queued as a file. When an option with a value is repeated, the last value
// wins, but files and playlists add up in the order given.
CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  bool help = false;
  bool version = false;
  bool optionsEnded = false;
  // Kept apart from the port number, so that a port equal to the default still counts as given.
  bool livePortGiven = false;
  std::string headlessOnly;  // the first option that only a run without the window takes

  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // The size test comes first, so an empty argument is never indexed. It also makes a lone "-" a
    // file name rather than an option.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      line.files.push_back(arg);
      // The two vectors run in parallel: each entry here says whether the file at the same index
      // is a playlist. Whatever adds to one must add to the other.
      line.playlists.push_back(HasPlaylistExtension(arg));
      continue;
    }
    // Only the first "--" is swallowed; a second one is queued as a file name.
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // "--name=value" or "--name value".
    std::string name = arg;
    std::optional<std::string> inlineValue;
    // Splits at the first '=' only, so "--server=a=b" gives the value "a=b". "--server=" gives a
    // value that is present but empty, which is not the same as none. Arguments with a single dash
    // are not split.
    if (const size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = arg.substr(0, eq);
      inlineValue = arg.substr(eq + 1);
    }
    // Without an inline value it takes the next argument as it stands, even one that begins with a
    // dash, and moves the loop's own index on so that the value is not parsed again as an option.
    // It returns false when no argument is left.
    auto takeValue = [&](std::string& out) -> bool {
      if (inlineValue) {
        out = *inlineValue;
        return true;
      }
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      return true;
    };
    // Refuses forms such as "--loop=yes". The value is a parameter because --no-title has to store
    // false, where the other flags store true.
    auto flag = [&](bool& out, bool value) -> bool {
      if (inlineValue) return false;
      out = value;
      return true;
    };

    // Only remembered here, not refused, because --headless may still follow: "--loop --headless"
    // is valid. A new option that the window should accept must be added to this list.
    if (name != "--help" && name != "-h" && name != "--version" && name != "--headless" &&
        name != "--playlist" && name != "--settings" && headlessOnly.empty()) {
      headlessOnly = name;
    }
    if (name == "--help" || name == "-h") {
      if (!flag(help, true)) return Usage(line, "option " + name + " takes no value");
    } else if (name == "--version") {
      if (!flag(version, true)) return Usage(line, "option " + name + " takes no value");
    } else if (name == "--headless") {
      if (!flag(line.headless, true)) return Usage(line, "option " + name + " takes no value");
    } else if (name == "--loop") {
      if (!flag(line.loop, true)) return Usage(line, "option " + name + " takes no value");
    } else if (name == "--no-title") {
      if (!flag(line.sendTitle, false)) return Usage(line, "option " + name + " takes no value");
    } else if (name == "--server") {
      std::string value;
      if (!takeValue(value) || value.empty()) {
        return Usage(line, "option --server needs a host name");
      }
      line.server = value;
    } else if (name == "--port") {
      std::string value;
      if (!takeValue(value)) return Usage(line, "option --port needs a number");
      if (!IsPortText(value)) {
        return Usage(line, "option --port needs a number from 1 to 65534, not \"" + value + "\"");
      }
      line.port = value;
    } else if (name == "--password-file") {
      std::string value;
      if (!takeValue(value) || value.empty()) {
        return Usage(line, "option --password-file needs a file name");
      }
      line.passwordFile = value;
    } else if (name == "--headers") {
      std::string value;
      if (!takeValue(value) || value.empty()) {
        return Usage(line, "option --headers needs a file name");
      }
      line.headersFile = value;
    } else if (name == "--settings") {
      std::string value;
      if (!takeValue(value) || value.empty()) {
        return Usage(line, "option --settings needs a file name");
      }
      line.settingsFile = value;
    } else if (name == "--no-repeat") {
      if (!flag(line.noRepeat, true)) return Usage(line, "option " + name + " takes no value");
    } else if (name == "--auto-add") {
      std::string value;
      if (!takeValue(value) || value.empty()) {
        return Usage(line, "option --auto-add needs a directory");
      }
      line.autoAddDirectory = value;
    } else if (name == "--playlist") {
      std::string value;
      if (!takeValue(value) || value.empty()) {
        return Usage(line, "option --playlist needs a file name");
      }
      // Marked as a playlist whatever its extension, and it keeps its place among the plain file
      // names.
      line.files.push_back(value);
      line.playlists.push_back(true);
    } else if (name == "--language") {
      std::string value;
      // An empty text is accepted here, unlike for a server or a file name.
      if (!takeValue(value)) return Usage(line, "option --language needs a text");
      line.language = value;
    } else if (name == "--subtitle-duration") {
      std::string value;
      if (!takeValue(value)) return Usage(line, "option --subtitle-duration needs a number");
      if (!IsIntegerText(value)) {
        return Usage(line, "option --subtitle-duration needs a number, not \"" + value + "\"");
      }
      line.subtitleDuration = value;
    } else if (name == "--wait-for-live") {
      if (!flag(line.waitForLive, true)) return Usage(line, "option " + name + " takes no value");
    } else if (name == "--live-takeover") {
      if (!flag(line.liveTakeover, true)) return Usage(line, "option " + name + " takes no value");
    } else if (name == "--live-port") {
      std::string value;
      if (!takeValue(value)) return Usage(line, "option --live-port needs a number");
      if (!IsPortText(value)) {
        return Usage(line,
                     "option --live-port needs a number from 1 to 65534, not \"" + value + "\"");
      }
      // Cannot throw, since IsPortText has already passed the text.
      line.livePort = std::stoi(value);
      livePortGiven = true;
    } else if (name == "--password") {
      // Never the password itself on the command line: other users can read process arguments.
      return Usage(line,
                   "there is no --password option; use --password-file FILE or the environment "
                   "variable TILPAXO_PASSWORD");
    } else {
      return Usage(line, "unknown option " + name);
    }
  }

  // Stands before the help and version answers, so "--live-port 7000 --help" is still a usage
  // error.
  if (livePortGiven && !line.waitForLive) {
    return Usage(line, "option --live-port needs --wait-for-live");
  }
  if (line.liveTakeover && !line.waitForLive) {
    return Usage(line, "option --live-takeover needs --wait-for-live");
  }
  // Help wins over version, and both come before the --headless checks, so "--loop --help" shows
  // the help.
  if (help) {
    line.action = CommandLine::Action::Help;
    return line;
  }
  if (version) {
    line.action = CommandLine::Action::Version;
    return line;
  }
  // The window may start with no files at all, but a headless run needs something to feed its
  // queue.
  if (!line.headless) {
    // The window has its own fields for these; the command line only queues files.
    if (!headlessOnly.empty()) return Usage(line, "option " + headlessOnly + " needs --headless");
  } else if (line.files.empty() && !line.autoAddDirectory) {
    return Usage(line, "--headless needs at least one FILE or PLAYLIST to stream, or --auto-add");
  }
  // The --auto-add directory becomes the current directory, after which a relative name would
  // point elsewhere. Started in /srv, "clip.nsv" becomes "/srv/clip.nsv".
  for (std::string& file : line.files) file = Absolute(file);
  if (line.settingsFile) line.settingsFile = Absolute(*line.settingsFile);
  line.action = CommandLine::Action::Run;
  return line;
}

// The defaults joined in from the defaults namespace follow their constants. Figures written into
// the text, such as ports 5000 and 5001, do not and must be kept in step by hand, as must the note
// on which options need --headless.
std::string UsageText(const std::string& programName, const std::string& settingsLocation) {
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
         "Options (all but --playlist and --settings need --headless):\n"
         "  --headless            stream without a window\n"
         "  --server HOST         the server's address (default " +
         defaults::kServer +
         ")\n"
         "  --port N              the server's port; the source logs in on N+1 (default " +
         defaults::kPortText +
         ")\n"
         "  --password-file F     read the source password from the first line of F\n"
         "                        (else $TILPAXO_PASSWORD, else the settings, else the\n"
         "                        built-in default)\n"
         "  --headers F           the header lines sent at login, one per line, from F\n"
         "  --loop                put each finished file back at the end of the queue\n"
         "  --no-title            do not send the file names as titles\n"
         "  --playlist F          import F as a playlist (names ending in .m3u or .txt are\n"
         "                        imported anyway): the lines naming existing files are queued\n"
         "  --auto-add DIR        keep the queue topped up with random *.nsv files from DIR,\n"
         "                        which becomes the current directory; runs until stopped\n"
         "  --no-repeat           auto-add avoids its last ten picks\n"
         "  --language TEXT       the language of subtitles (default " +
         defaults::kLanguage +
         ")\n"
         "  --subtitle-duration N the duration written into subtitles (default " +
         defaults::kSubtitleDurationText +
         ")\n"
         "  --settings FILE       use FILE as the settings file: the window keeps its\n"
         "                        settings there; --headless takes its defaults from it\n"
         "                        instead of the window's file (read when it exists)\n"
         "  --wait-for-live       relay title requests sent to port 5000 to the server, when\n"
         "                        they carry the password; port 5001 takes and discards\n"
         "  --live-port N         use ports N and N+1 instead of 5000 and 5001\n"
         "  --live-takeover       with --wait-for-live: a live encoder that logs in to port\n"
         "                        5001 with the password takes the air while it sends; the\n"
         "                        queue holds its place and comes back when it stops\n"
         "  --help                show this text\n"
         "  --version             show the version\n"
         "\n"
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

}  // namespace tilpaxo
