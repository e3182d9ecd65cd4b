#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "common/defaults.h"
#include "settings/ini_file.h"

namespace tilpaxo {

inline constexpr std::string_view kSettingsSection = "Settings";
inline constexpr std::string_view kHeaderLinesSection = ".Memo1_Lines";
// Our own options, beside the ten rows: a section of their own, written only once one of them was
// ever set, so a file that never held them stays as it was.
inline constexpr std::string_view kOwnSection = "Tilpaxo";
inline constexpr std::string_view kLiveTakeoverKey = "LiveTakeover";

// At most this many header lines are taken from the file, whatever its `Count` says.
inline constexpr int kMaxStoredHeaderLines = 10000;

// The values of the ten controls that persist, as the window or the headless host holds them;
// a default-made one holds the window's built-in values.
struct StoredSettings {
  bool autoAdd = false;                                            // AutoAdd
  std::string server = defaults::kServer;                          // URLLabel
  std::string port = defaults::kPortText;                          // PortLabel
  std::string password = defaults::kPassword;                      // PasswordLabel
  std::vector<std::string> headerLines = defaults::HeaderLines();  // Memo1
  bool sendFileName = true;                                        // SendFileName
  bool loop = false;                                               // Loop
  bool cantRepeat = false;                                         // CantRepeat
  std::string language = defaults::kLanguage;                      // Kalba
  std::string subtitleDuration = defaults::kSubtitleDurationText;  // Trukme
  bool liveTakeover = false;  // the Stream menu's "Let live take over"; not one of the ten rows

  bool operator==(const StoredSettings&) const = default;
};

// One row of the stored property list: a check box, an edit's text, or the header lines (which
// have a section of their own).
struct StoredProperty {
  enum class Kind { CheckBox, Text, Lines };
  std::string_view key;  // for Lines, the section
  Kind kind;
  bool StoredSettings::*check = nullptr;
  std::string StoredSettings::*text = nullptr;
};

// In the order in which the rows are collected and applied.
inline const std::array<StoredProperty, 10> kStoredProperties = {{
    {"AutoAdd_Checked", StoredProperty::Kind::CheckBox, &StoredSettings::autoAdd, nullptr},
    {"URLLabel_Text", StoredProperty::Kind::Text, nullptr, &StoredSettings::server},
    {"PortLabel_Text", StoredProperty::Kind::Text, nullptr, &StoredSettings::port},
    {"PasswordLabel_Text", StoredProperty::Kind::Text, nullptr, &StoredSettings::password},
    {kHeaderLinesSection, StoredProperty::Kind::Lines, nullptr, nullptr},
    {"SendFileName_Checked", StoredProperty::Kind::CheckBox, &StoredSettings::sendFileName,
     nullptr},
    {"Loop_Checked", StoredProperty::Kind::CheckBox, &StoredSettings::loop, nullptr},
    {"CantRepeat_Checked", StoredProperty::Kind::CheckBox, &StoredSettings::cantRepeat, nullptr},
    {"Kalba_Text", StoredProperty::Kind::Text, nullptr, &StoredSettings::language},
    {"Trukme_Text", StoredProperty::Kind::Text, nullptr, &StoredSettings::subtitleDuration},
}};

// Reads every row over `current`: a missing key keeps the current value, a check box takes only
// "True" or "False" (any case), texts lose their blanks at both ends, and the header lines are
// replaced only when the file holds a positive `Count`.
StoredSettings ApplyStoredSettings(const IniFile& ini, const StoredSettings& current);

// Writes every row: check boxes as "True"/"False", texts trimmed, and the header lines as a new
// section (none at all for an empty memo, so the built-in lines come back next time).
void CollectStoredSettings(IniFile& ini, const StoredSettings& settings);

}  // namespace tilpaxo
