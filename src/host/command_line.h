#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/defaults.h"
#include "common/result.h"

namespace tilpaxo {

// What the command line asks for. Texts are taken as given; files are made absolute.
struct CommandLine {
  enum class Action { Run, Help, Version };

  Action action = Action::Run;

  bool headless = false;
  // Unset options keep the values from the settings file, or else the window's built-in ones.
  std::optional<std::string> server;
  std::optional<std::string> port;
  std::optional<std::string> passwordFile;
  std::optional<std::string> headersFile;
  std::optional<std::string> settingsFile;  // --settings: read instead of the window's file
  bool loop = false;                        // --loop: Loop on
  bool sendTitle = true;                    // false for --no-title: SendFileName off
  std::vector<std::string> files;
  // Per entry of `files` (missing entries: false): a playlist to import as "&Add playlist" does,
  // for names ending in ".m3u" or ".txt" and those given with --playlist.
  std::vector<bool> playlists;
  std::optional<std::string> autoAddDirectory;  // --auto-add: AutoAdd on, the picker there
  bool noRepeat = false;                        // --no-repeat: CantRepeat on
  // The subtitle fields Kalba and Trukme; unset keeps the window's values.
  std::optional<std::string> language;
  std::optional<std::string> subtitleDuration;
  // --wait-for-live: WaitForLive on, the title relay on livePort and the discard port above it.
  bool waitForLive = false;
  int livePort = defaults::kLivePort;
  // --live-takeover (needs --wait-for-live): a live source on livePort+1 takes the air.
  bool liveTakeover = false;
};

// Tilpaxo opens the window unless --headless is given; tilpaxod is headless only, and accepts
// --headless as a word that changes nothing.
enum class FrontEnd { WindowOrHeadless, HeadlessOnly };

// `args` are the arguments after the program's name. Fails with the usage error's message, without
// the program name.
Result<CommandLine> ParseCommandLine(const std::vector<std::string>& args,
                                     FrontEnd frontEnd = FrontEnd::WindowOrHeadless);

// The --help text; `settingsLocation` is the window's settings file.
std::string UsageText(const std::string& programName, const std::string& settingsLocation,
                      FrontEnd frontEnd = FrontEnd::WindowOrHeadless);

// Exit codes of the program.
inline constexpr int kExitOk = 0;
inline constexpr int kExitStartFailed = 1;
inline constexpr int kExitUsage = 2;

}  // namespace tilpaxo
