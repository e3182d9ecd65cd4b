// Reads arbitrary bytes as a settings file, applies them, collects values back into the copy,
// writes it to disk and reads it again. Aborts when an invariant breaks.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "settings/form_settings.h"
#include "settings/settings_file.h"

namespace {

using namespace tilpaxo;

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

// In memory where the system has it: the writer flushes every file to disk, which would slow
// the fuzzer down a hundredfold.
std::string TempPath(const char* name) {
  const char* dir = std::getenv("TMPDIR");
  std::string base = dir != nullptr && *dir != '\0' ? dir : "/tmp";
  if (::access("/dev/shm", W_OK) == 0) base = "/dev/shm";
  return base + "/tilpaxo-fuzz-" + std::to_string(::getpid()) + "-" + name;
}

bool HasLineBreak(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

const ScreenMetrics kScreen{1024, 768, 96};

WindowPlacement StartPlacement() {
  WindowPlacement placement;
  placement.normal = {35, 38, 810, 686};
  return placement;
}

StoredSettings BuiltIn() {
  return StoredSettings{};
}

void CheckCopy(const IniFile& ini) {
  for (const IniFile::Section& section : ini.Sections()) {
    Require(!HasLineBreak(section.name), "section names hold no line break");
    Require(TrimBlanks(section.name) == section.name, "section names are stripped");
    for (const std::string& line : section.lines) {
      Require(!line.empty() && line.front() != ';', "no empty or comment lines are kept");
      Require(!HasLineBreak(line), "lines hold no line break");
      Require(TrimBlanks(line) == line, "lines are stripped");
    }
  }
}

// What the controls hold after the values went through the file once.
StoredSettings AsReadBack(StoredSettings settings) {
  for (const StoredProperty& row : kStoredProperties) {
    if (row.kind == StoredProperty::Kind::Text) {
      settings.*row.text = std::string(TrimBlanks(settings.*row.text));
    }
  }
  for (std::string& line : settings.headerLines) line = std::string(TrimBlanks(line));
  return settings;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  static const std::string input = TempPath("input.ini");
  static const std::string output = TempPath("Tilpaxo.ini");

  std::FILE* out = std::fopen(input.c_str(), "wb");
  Require(out != nullptr, "temp file can be written");
  Require(size == 0 || std::fwrite(data, 1, size, out) == size, "temp file written whole");
  std::fclose(out);
  const Result<SettingsContent> read = ReadSettingsFile(input);
  Require(read && read->found, "a small regular file is read");

  const IniFile& ini = read->ini;
  const std::string text = ini.Text();
  Require(text == IniFile::Parse(bytes).Text(), "the file reads as its bytes parse");
  Require(IniFile::Parse(text).Text() == text, "a written copy reads back as itself");
  CheckCopy(ini);

  const AppliedFormSettings applied = ApplyFormSettings(ini, kScreen, StartPlacement(), BuiltIn());
  Require(applied.outcome || applied.outcome.error().ends_with("' is not a valid integer value"),
          "the only error is a malformed integer");
  Require(applied.stored.headerLines.size() <= static_cast<size_t>(kMaxStoredHeaderLines),
          "header lines are bounded");
  if (!applied.outcome) Require(applied.stored == BuiltIn(), "an error stops the applying");

  // The values go back into the copy, through the disk, and come back as they were.
  IniFile collected = ini;
  CollectedForm form;
  form.state = applied.state;
  form.placement = applied.placement.value_or(StartPlacement());
  form.screen = kScreen;
  form.stored = applied.stored;
  CollectFormSettings(collected, form);
  Require(WriteSettingsFile(output, collected.Text()).has_value(),
          "the settings file can be written");
  const Result<SettingsContent> reread = ReadSettingsFile(output);
  Require(reread && reread->found, "the written file is read");
  Require(reread->ini.Text() == IniFile::Parse(collected.Text()).Text(), "the disk keeps the text");

  const AppliedFormSettings again =
      ApplyFormSettings(reread->ini, kScreen, StartPlacement(), BuiltIn());
  Require(again.outcome.has_value(), "collected integers read back");
  Require(again.stored == AsReadBack(applied.stored), "collected values read back");
  Require(again.state == applied.state, "the state reads back");
  if (form.placement.normal.left < form.placement.normal.right) {
    Require(again.placement == form.placement, "the placement reads back");
  }
  return 0;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Files in /dev/shm outlive the run unless removed; only a crash leaves the two behind.
  std::atexit([] {
    std::remove(TempPath("input.ini").c_str());
    std::remove(TempPath("Tilpaxo.ini").c_str());
  });
  return 0;
}
