#pragma once

#include <string>

namespace tilpaxo {

inline constexpr const char* kSettingsFileName = "Tilpaxo.ini";

// Where the window keeps its settings, for the executable at `executablePath`:
// - beside the executable when a Tilpaxo.ini is already there;
// - else, when the executable is installed (its directory is called "bin", as under /usr or
//   /usr/local, or the user cannot write to it), $XDG_CONFIG_HOME/tilpaxo/Tilpaxo.ini, with
//   ~/.config when XDG_CONFIG_HOME is unset, empty or relative;
// - else (a build tree, an unpacked folder) beside the executable.
// `xdgConfigHome` and `home` are the environment's values, null when unset.
std::string SettingsFilePath(const std::string& executablePath, const char* xdgConfigHome,
                             const char* home);

// The running program's own file, from /proc/self/exe; empty when it cannot be found.
std::string RunningExecutablePath();

// SettingsFilePath for the running program and its environment.
std::string DefaultSettingsFilePath();

}  // namespace tilpaxo
