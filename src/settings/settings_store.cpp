/*
 * Load fills the in-memory copy and sets two flags that Save checks at the end, so what Load found
 * decides whether anything is written. Load must come first: without it both flags are clear and
 * Save would replace the file with an empty copy.
 */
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

Result<> SettingsStore::Load() {
  Result<SettingsContent> read = ReadSettingsFile(path_);
  unreadable_ = !read;
  otherText_ = read && read->found && !read->blank && !HoldsSettingsSection(read->ini);
  if (!read) {
    copy_ = IniFile();
    return Failure(read.error() + "; the built-in settings are used and the file is left as it is");
  }
  copy_ = std::move(read->ini);
  struct stat info {};
  // Neither flag is set for a link; Save still tries, and WriteSettingsFile is what refuses it.
  if (::lstat(path_.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    return Failure("the settings file " + path_ +
                   " is a symbolic link: its settings are read, but nothing is written through it");
  }
  return {};
}

Result<> SettingsStore::Save() {
  if (unreadable_) return {};
  if (otherText_) {
    return Failure("the settings file " + path_ +
                   " holds no settings of this program and is left as it is");
  }
  return WriteSettingsFile(path_, copy_.Text(), writeCall_);
}

}  // namespace tilpaxo
