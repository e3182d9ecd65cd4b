#include "settings/settings_store.h"

namespace tilpaxo {

std::optional<std::string> SettingsStore::Load() {
  SettingsReadResult read = ReadSettingsFile(path_);
  unreadable_ = read.status == SettingsReadResult::Status::Failed;
  copy_ = std::move(read.ini);
  if (!unreadable_) return std::nullopt;
  return read.error + "; the built-in settings are used and the file is left as it is";
}

std::optional<std::string> SettingsStore::Save() {
  if (unreadable_) return std::nullopt;
  const SettingsWriteResult written = WriteSettingsFile(path_, copy_.Text(), writeCall_);
  if (written.ok) return std::nullopt;
  return written.error;
}

}  // namespace tilpaxo
