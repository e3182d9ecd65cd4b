#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tilpaxo {

// The settings file held in memory: sections in file order, each an ordered list of lines
// ("key=value", or a line without "=" kept as it was). Section names and keys match in any letter
// case; where a name occurs twice, the last section and, within it, the last key are the ones
// read and replaced. Everything the program does not know survives a rewrite.
class IniFile {
 public:
  struct Section {
    std::string name;
    std::vector<std::string> lines;
  };

  // Splits at CR LF, LF or CR (a NUL byte ends the text), strips blanks and control characters at
  // both ends, drops empty lines, ";" comments and lines before the first section; "[name]" opens
  // a section; blanks around the first "=" are removed.
  static IniFile Parse(std::string_view text);

  // The whole file: per section its "[name]" line, its lines, one empty line; lines end in CR LF.
  std::string Text() const;

  const std::vector<Section>& Sections() const { return sections_; }

  // The value of `key` in the last section called `section`; false when either is missing.
  bool Read(std::string_view section, std::string_view key, std::string& value) const;
  bool HasKey(std::string_view section, std::string_view key) const;
  std::string ReadOr(std::string_view section, std::string_view key,
                     std::string_view fallback) const;

  // Replaces the last such key's line in place (spelled as given), or appends it to the section;
  // a missing section is added at the end.
  void Write(std::string_view section, std::string_view key, std::string_view value);

  // Removes every section whose name begins with `prefix` (any letter case).
  void RemoveSectionsStartingWith(std::string_view prefix);
  void AppendSection(Section section) { sections_.push_back(std::move(section)); }

 private:
  const Section* FindSection(std::string_view name) const;
  Section* FindSection(std::string_view name);

  std::vector<Section> sections_;
};

// Blanks and control characters (bytes up to 32, and 127) removed at both ends.
std::string_view TrimBlanks(std::string_view text);

// ASCII letters compared without regard to case.
bool SameTextIgnoringCase(std::string_view a, std::string_view b);

// The key of a stored line: the stripped text before its first "=", or nothing when it has none.
bool KeyOfLine(std::string_view line, std::string_view& key);

}  // namespace tilpaxo
