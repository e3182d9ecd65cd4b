#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "settings/ini_file.h"

namespace tilpaxo {

// A settings file larger than this is refused rather than read.
inline constexpr size_t kMaxSettingsFileBytes = 4u << 20;

// What a settings file holds. A missing file is no error: it holds nothing.
struct SettingsContent {
  bool found = false;  // the file exists and was read
  IniFile ini;         // empty unless found
  bool blank = true;   // nothing but blanks and control characters in it, or not found
};

// Reads the whole file into memory; the failure is "cannot read the settings file PATH: REASON".
// A FIFO or a device is refused without waiting on it; a stop signal ends the reading.
Result<SettingsContent> ReadSettingsFile(const std::string& path);

// The write(2) that the writer uses; tests put faults and pauses in it.
using WriteCall = std::function<ssize_t(int fd, const void* data, size_t size)>;

// Replaces the file with `content`: written to a temporary file beside it (mode 0600), flushed to
// disk and renamed over it, so the old file stays whole until the new one is complete. Missing
// parent directories are created private to the user. A symbolic link, or anything else that is
// not a regular file, is refused and left as it is. The failure names the file and the reason.
Result<> WriteSettingsFile(const std::string& path, std::string_view content,
                           const WriteCall& writeCall = {});

}  // namespace tilpaxo
