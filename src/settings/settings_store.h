#pragma once

#include <string>

#include "common/result.h"
#include "settings/ini_file.h"
#include "settings/settings_file.h"

namespace tilpaxo {

// The settings file over one run of the window: read once at the start into the copy that every
// read and every collected value uses, written once at the end.
class SettingsStore {
 public:
  explicit SettingsStore(std::string path, WriteCall writeCall = {})
      : path_(std::move(path)), writeCall_(std::move(writeCall)) {}

  const std::string& Path() const { return path_; }
  IniFile& Copy() { return copy_; }
  const IniFile& Copy() const { return copy_; }

  // Reads the file. A file that exists but cannot be read fails with the line for standard error;
  // the copy stays empty and Save leaves that file alone, so whatever it holds is not lost. So
  // does a symbolic link, which is read (the copy holds it) but never written through.
  Result<> Load();

  // The file has text but none of this program's sections: a name mistyped, or another program's
  // file. Save leaves it alone unless the operator agreed to replace it.
  bool HoldsOtherText() const { return otherText_; }
  void AllowReplacingOtherText() { otherText_ = false; }

  // Replaces the file with the copy. Fails with the line for standard error when that fails or
  // when the file is left alone; a file that could not be read is left without a word.
  Result<> Save();

 private:
  std::string path_;
  WriteCall writeCall_;
  IniFile copy_;
  bool unreadable_ = false;
  bool otherText_ = false;
};

// Whether the file has a section that this program writes.
bool HoldsSettingsSection(const IniFile& ini);

}  // namespace tilpaxo
