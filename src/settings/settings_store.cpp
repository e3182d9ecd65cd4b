#include "settings/settings_store.h"

#include <sys/stat.h>

#include "settings/stored_settings.h"

namespace tilpaxo {

bool HoldsSettingsSection(const IniFile& ini) {
  for (const IniFile::Section& section : ini.Sections()) {
    for (const std::string_view ours : {kSettingsSection, kHeaderLinesSection, kOwnSection}) {
      if (SameTextIgnoringCase(section.name, ours)) return true;
    }
  }
  return false;
}

std::optional<std::string> SettingsStore::Load() {
  SettingsReadResult read = ReadSettingsFile(path_);
  unreadable_ = read.status == SettingsReadResult::Status::Failed;
  otherText_ = read.status == SettingsReadResult::Status::Read && !read.blank &&
               !HoldsSettingsSection(read.ini);
  copy_ = std::move(read.ini);
  if (unreadable_) {
    return read.error + "; the built-in settings are used and the file is left as it is";
  }
  struct stat info {};
  if (::lstat(path_.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    return "the settings file " + path_ +
           " is a symbolic link: its settings are read, but nothing is written through it";
  }
  return std::nullopt;
}

std::optional<std::string> SettingsStore::Save() {
  if (unreadable_) return std::nullopt;
  if (otherText_) {
    return "the settings file " + path_ + " holds no settings of this program and is left as it is";
  }
  const SettingsWriteResult written = WriteSettingsFile(path_, copy_.Text(), writeCall_);
  if (written.ok) return std::nullopt;
  return written.error;
}

}  // namespace tilpaxo
