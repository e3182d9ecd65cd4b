/*
 * Settles on one path for the settings file by trying places in a fixed order, where the first
 * that fits wins. The choice takes the executable's path and the two environment values as
 * arguments, and DefaultSettingsFilePath is the one place that fetches them from the live process,
 * so SettingsFilePath can be tried with other values.
 */
#include "settings/settings_location.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace tilpaxo {

namespace {

namespace fs = std::filesystem;

// lstat does not follow links, so a symbolic link counts as present even when its target is gone.
bool Exists(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

std::string HomeDirectory(const char* home) {
  if (home != nullptr && *home != '\0') return home;
  if (const passwd* user = ::getpwuid(::getuid()); user != nullptr && user->pw_dir != nullptr) {
    return user->pw_dir;
  }
  return {};
}

}  // namespace

std::string SettingsFilePath(const std::string& executablePath, const char* xdgConfigHome,
                             const char* home) {
  const fs::path directory = fs::path(executablePath).parent_path();
  const fs::path beside = directory / kSettingsFileName;
  if (Exists(beside)) return beside.string();

  // Without its own path the program cannot tell, and the current directory must play no part.
  const bool installed = executablePath.empty() || directory.filename() == "bin" ||
                         ::access(directory.empty() ? "." : directory.c_str(), W_OK) != 0;
  if (!installed) return beside.string();

  // A relative XDG_CONFIG_HOME is ignored, as desktop programs do.
  if (xdgConfigHome != nullptr && xdgConfigHome[0] == '/') {
    return (fs::path(xdgConfigHome) / "tilpaxo" / kSettingsFileName).string();
  }
  // With no home directory known either, the place beside the executable is the last resort, even
  // if it was judged installed.
  const std::string userHome = HomeDirectory(home);
  if (userHome.empty()) return executablePath.empty() ? std::string() : beside.string();
  return (fs::path(userHome) / ".config" / "tilpaxo" / kSettingsFileName).string();
}

std::string RunningExecutablePath() {
  // With an error code passed in, a failed read gives an empty path instead of an exception.
  std::error_code error;
  const fs::path path = fs::read_symlink("/proc/self/exe", error);
  return error ? std::string() : path.string();
}

std::string DefaultSettingsFilePath() {
  return SettingsFilePath(RunningExecutablePath(), std::getenv("XDG_CONFIG_HOME"),
                          std::getenv("HOME"));
}

}  // namespace tilpaxo
