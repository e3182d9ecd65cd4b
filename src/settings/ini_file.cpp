/*
 * Turns settings text into sections of normalized lines and back, with lookups and edits in
 * between. Read and Write both reach a line through FindSection and FindKey, which search from the
 * end, so a value written is the one read next. HasKey and ReadOr build on Read. Edits change only
 * sections_ in memory; a caller gets them as file text from Text().
 */
#include "settings/ini_file.h"

namespace tilpaxo {

namespace {

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsBlank(char c) {
  // Where char is signed, bytes from 0x80 up are negative and would pass as blanks, which would
  // strip UTF-8 letters from the ends.
  const auto byte = static_cast<unsigned char>(c);
  return byte <= ' ' || byte == 0x7F;
}

// The index of the last line whose key is `key`, or -1.
long FindKey(const std::vector<std::string>& lines, std::string_view key) {
  // The test comes before the decrement, so an empty list ends at once and the unsigned index
  // never wraps; three lines are visited as 2, 1, 0.
  for (size_t i = lines.size(); i-- > 0;) {
    std::string_view lineKey;
    if (KeyOfLine(lines[i], lineKey) && SameTextIgnoringCase(lineKey, key)) {
      return static_cast<long>(i);
    }
  }
  return -1;
}

}  // namespace

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool SameTextIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

bool KeyOfLine(std::string_view line, std::string_view& key) {
  const size_t eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  key = TrimBlanks(line.substr(0, eq));
  return true;
}

IniFile IniFile::Parse(std::string_view text) {
  if (const size_t nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);
  IniFile ini;
  Section* current = nullptr;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = TrimBlanks(text.substr(start, end - start));
    start = end;
    if (start < text.size()) {
      start += (text[start] == '\r' && start + 1 < text.size() && text[start + 1] == '\n') ? 2 : 1;
    }

    if (line.empty() || line.front() == ';') continue;
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      ini.sections_.push_back({std::string(TrimBlanks(line.substr(1, line.size() - 2))), {}});
      // Taken anew after each push_back, which may move the sections and leave the former pointer
      // dangling.
      current = &ini.sections_.back();
      continue;
    }
    // Still null until the first "[name]" line, so earlier lines have no section to go to and are
    // dropped.
    if (current == nullptr) continue;
    // Only the first "=" splits: "a = b = c" is stored as "a=b = c", with key "a" and value "b =
    // c".
    if (const size_t eq = line.find('='); eq != std::string_view::npos) {
      std::string joined(TrimBlanks(line.substr(0, eq)));
      joined += '=';
      joined += TrimBlanks(line.substr(eq + 1));
      current->lines.push_back(std::move(joined));
    } else {
      current->lines.emplace_back(line);
    }
  }
  return ini;
}

std::string IniFile::Text() const {
  std::string out;
  for (const Section& section : sections_) {
    out += '[';
    out += section.name;
    out += "]\r\n";
    for (const std::string& line : section.lines) {
      out += line;
      out += "\r\n";
    }
    out += "\r\n";
  }
  return out;
}

const IniFile::Section* IniFile::FindSection(std::string_view name) const {
  for (size_t i = sections_.size(); i-- > 0;) {
    if (SameTextIgnoringCase(sections_[i].name, name)) return &sections_[i];
  }
  return nullptr;
}

IniFile::Section* IniFile::FindSection(std::string_view name) {
  return const_cast<Section*>(static_cast<const IniFile*>(this)->FindSection(name));
}

bool IniFile::Read(std::string_view section, std::string_view key, std::string& value) const {
  const Section* found = FindSection(section);
  if (found == nullptr) return false;
  const long index = FindKey(found->lines, key);
  if (index < 0) return false;
  const std::string& line = found->lines[static_cast<size_t>(index)];
  // FindKey returns only lines that hold an "=", so find succeeds here. A line "key=" gives an
  // empty value and still counts as found; `value` is left untouched when the key is missing.
  value = line.substr(line.find('=') + 1);
  return true;
}

bool IniFile::HasKey(std::string_view section, std::string_view key) const {
  std::string ignored;
  return Read(section, key, ignored);
}

std::string IniFile::ReadOr(std::string_view section, std::string_view key,
                            std::string_view fallback) const {
  std::string value;
  return Read(section, key, value) ? value : std::string(fallback);
}

void IniFile::Write(std::string_view section, std::string_view key, std::string_view value) {
  Section* found = FindSection(section);
  if (found == nullptr) {
    sections_.push_back({std::string(section), {}});
    found = &sections_.back();
  }
  std::string line(key);
  line += '=';
  // Stored without trimming, so blanks at the value's ends last only until the text is parsed
  // again.
  line += value;
  const long index = FindKey(found->lines, key);
  if (index < 0) {
    found->lines.push_back(std::move(line));
  } else {
    found->lines[static_cast<size_t>(index)] = std::move(line);
  }
}

void IniFile::RemoveSectionsStartingWith(std::string_view prefix) {
  // The size test keeps names shorter than the prefix out of the comparison; an empty prefix
  // matches every section.
  std::erase_if(sections_, [prefix](const Section& section) {
    return section.name.size() >= prefix.size() &&
           SameTextIgnoringCase(std::string_view(section.name).substr(0, prefix.size()), prefix);
  });
}

}  // namespace tilpaxo
