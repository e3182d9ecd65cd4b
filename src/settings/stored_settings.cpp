/*
 * Moves values between StoredSettings and the ini text, with one table of rows driving both
 * directions so that reading and writing agree on keys and kinds. Check boxes and texts are single
 * keys, while the header lines take a section with a count and numbered items. The live takeover
 * option is no row of the table and is handled after the loop in both functions.
 */
#include "settings/stored_settings.h"

#include <optional>

#include "common/int_from_text.h"

namespace tilpaxo {

namespace {

// The index n of a key spelled "Item" followed by n in plain decimal (any case), as "Item%d" makes.
std::optional<int> ItemIndex(std::string_view key) {
  // Four letters and at least one digit, so "Item" alone is no item.
  if (key.size() < 5 || !SameTextIgnoringCase(key.substr(0, 4), "Item")) return std::nullopt;
  const std::string_view digits = key.substr(4);
  // Each index has one spelling: "Item0" and "Item10" pass, "Item01" does not.
  if (digits.size() > 1 && digits.front() == '0') return std::nullopt;
  long value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    // Checked after each digit, so a long run of digits cannot overflow: the value never gets past
    // 100009 before the loop gives up.
    if (value > kMaxStoredHeaderLines) return std::nullopt;
  }
  return static_cast<int>(value);
}

std::optional<std::vector<std::string>> StoredHeaderLines(const IniFile& ini) {
  const std::string countText(TrimBlanks(ini.ReadOr(kHeaderLinesSection, "Count", "0")));
  const int count = std::min(IntFromText(countText, 0), kMaxStoredHeaderLines);
  // A missing, malformed, zero or negative count all end here, and the caller then keeps the
  // header lines it had.
  if (count <= 0) return std::nullopt;

  // One pass over the last such section; a key given twice keeps its later value.
  std::vector<std::string> lines(static_cast<size_t>(count));
  const IniFile::Section* section = nullptr;
  for (const IniFile::Section& candidate : ini.Sections()) {
    if (SameTextIgnoringCase(candidate.name, kHeaderLinesSection)) section = &candidate;
  }
  if (section == nullptr) return std::nullopt;
  for (const std::string& line : section->lines) {
    std::string_view key;
    if (!KeyOfLine(line, key)) continue;
    const std::optional<int> index = ItemIndex(key);
    if (index && *index < count) {
      // Everything after the first "=" is kept, blanks included, unlike the trimmed texts. An
      // index without a key stays an empty line: Count=3 with only Item0 and Item2 gives three
      // lines, the middle one empty.
      lines[static_cast<size_t>(*index)] = line.substr(line.find('=') + 1);
    }
  }
  return lines;
}

}  // namespace

StoredSettings ApplyStoredSettings(const IniFile& ini, const StoredSettings& current) {
  StoredSettings settings = current;
  for (const StoredProperty& row : kStoredProperties) {
    switch (row.kind) {
      case StoredProperty::Kind::CheckBox: {
        std::string value;
        if (!ini.Read(kSettingsSection, row.key, value)) break;
        if (SameTextIgnoringCase(value, "True")) settings.*row.check = true;
        if (SameTextIgnoringCase(value, "False")) settings.*row.check = false;
        break;
      }
      case StoredProperty::Kind::Text: {
        std::string value;
        if (ini.Read(kSettingsSection, row.key, value)) settings.*row.text = TrimBlanks(value);
        break;
      }
      case StoredProperty::Kind::Lines:
        if (auto lines = StoredHeaderLines(ini)) settings.headerLines = std::move(*lines);
        break;
    }
  }
  std::string live;
  if (ini.Read(kOwnSection, kLiveTakeoverKey, live)) {
    if (SameTextIgnoringCase(live, "True")) settings.liveTakeover = true;
    if (SameTextIgnoringCase(live, "False")) settings.liveTakeover = false;
  }
  return settings;
}

void CollectStoredSettings(IniFile& ini, const StoredSettings& settings) {
  for (const StoredProperty& row : kStoredProperties) {
    switch (row.kind) {
      case StoredProperty::Kind::CheckBox:
        ini.Write(kSettingsSection, row.key, settings.*row.check ? "True" : "False");
        break;
      case StoredProperty::Kind::Text:
        ini.Write(kSettingsSection, row.key, TrimBlanks(settings.*row.text));
        break;
      case StoredProperty::Kind::Lines: {
        // Removed before the test for an empty memo, so that clearing the memo also clears the old
        // lines from the file.
        ini.RemoveSectionsStartingWith(kHeaderLinesSection);
        if (settings.headerLines.empty()) break;
        IniFile::Section section{std::string(kHeaderLinesSection), {}};
        section.lines.reserve(settings.headerLines.size() + 1);
        // Two lines "a" and "b" become Count=2, Item0=a, Item1=b.
        section.lines.push_back("Count=" + std::to_string(settings.headerLines.size()));
        for (size_t i = 0; i < settings.headerLines.size(); ++i) {
          section.lines.push_back("Item" + std::to_string(i) + "=" + settings.headerLines[i]);
        }
        ini.AppendSection(std::move(section));
        break;
      }
    }
  }
  // "False" is written only over an existing key, so switching the option off is remembered while
  // a file that never had it gains nothing.
  if (settings.liveTakeover || ini.HasKey(kOwnSection, kLiveTakeoverKey)) {
    ini.Write(kOwnSection, kLiveTakeoverKey, settings.liveTakeover ? "True" : "False");
  }
}

}  // namespace tilpaxo
