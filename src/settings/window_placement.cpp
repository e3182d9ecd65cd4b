/*
 * Turns the window's frame and show state into keys of the settings section and back. Each
 * position is written twice, under a key with the screen size and under a plain one; reading tries
 * the sized key first, so a known screen size gets its own position back and a new one starts from
 * the position written last. Malformed input is treated in two ways: a bad single integer makes
 * the whole read fail with its message, while a bad word inside a position only takes its
 * fallback.
 */
#include "settings/window_placement.h"

#include <array>
#include <vector>

#include "common/int_from_text.h"
#include "settings/stored_settings.h"

namespace tilpaxo {

namespace {

// Words separated by blanks and commas; runs of separators count as one.
std::vector<std::string_view> Words(std::string_view text) {
  // The words are views into `text`, so they are valid only as long as the text behind them.
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == ',')) ++i;
    const size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != ',') ++i;
    // Separators at the end leave an empty stretch, which is no word: "10, 20,," gives "10" and
    // "20".
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

// The four numbers of a position; a missing or malformed word takes its fallback.
std::array<int, 4> Position(std::string_view text, const std::array<int, 4>& fallback) {
  const std::vector<std::string_view> words = Words(text);
  std::array<int, 4> values = fallback;
  // Words past the fourth are ignored. With the fallback 1, 2, 3, 4 the text "5,x,7" gives 5, 2,
  // 7, 4.
  for (size_t i = 0; i < values.size() && i < words.size(); ++i) {
    values[i] = IntFromText(words[i], fallback[i]);
  }
  return values;
}

std::string PositionText(int a, int b, int c, int d) {
  return std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) + "," +
         std::to_string(d);
}

// The key with this screen's suffix when the file has it, else the plain one.
bool ReadPerScreen(const IniFile& ini, const std::string& key, const ScreenMetrics& screen,
                   std::string& value) {
  return ini.Read(kSettingsSection, key + ScreenSizeSuffix(screen), value) ||
         ini.Read(kSettingsSection, key, value);
}

}  // namespace

std::string ScreenSizeSuffix(const ScreenMetrics& screen) {
  return "(" + std::to_string(screen.width) + "x" + std::to_string(screen.height) + ")";
}

Result<int> ReadSettingsInteger(const IniFile& ini, std::string_view key, int fallback) {
  std::string value;
  if (!ini.Read(kSettingsSection, key, value)) return fallback;
  if (value.empty()) return 0;
  // IntFromText reports bad text only by returning its fallback, so the text is read with two
  // different ones. "7" gives 7 both times; "abc" gives 0 and then 1, and the mismatch shows that
  // it is no integer.
  const int32_t result = IntFromText(value, 0);
  if (result != IntFromText(value, 1)) {
    return Failure("'" + value + "' is not a valid integer value");
  }
  return result;
}

Result<std::optional<WindowPlacement>> ReadWindowPlacement(const IniFile& ini,
                                                           const ScreenMetrics& screen,
                                                           const WindowPlacement& current) {
  WindowPlacement stored = current;
  const Result<int> flags = ReadSettingsInteger(ini, "Flags", current.flags);
  // Read before the positions, so a malformed `Flags` fails even when no position is stored.
  if (!flags) return Failure(flags.error());
  stored.flags = *flags;

  std::string minMax;
  std::string normal;
  const bool hasMinMax = ReadPerScreen(ini, "MinMaxPos", screen, minMax);
  const bool hasNormal = ReadPerScreen(ini, "NormPos", screen, normal);
  // One of the two is enough: without the other, the minimised and maximised corners become 0, or
  // the normal frame stays the current one.
  if (!hasMinMax && !hasNormal) return std::nullopt;
  const auto minMaxValues = Position(minMax, {0, 0, 0, 0});
  stored.minimisedX = minMaxValues[0];
  stored.minimisedY = minMaxValues[1];
  stored.maximisedX = minMaxValues[2];
  stored.maximisedY = minMaxValues[3];
  const PlacementRect& now = current.normal;
  const auto normalValues = Position(normal, {now.left, now.top, now.right, now.bottom});
  stored.normal = {normalValues[0], normalValues[1], normalValues[2], normalValues[3]};

  // A missing key counts as the present resolution, so such a file still has its position used.
  const Result<int> pixelsPerInch = ReadSettingsInteger(ini, "PixelsPerInch", screen.pixelsPerInch);
  if (!pixelsPerInch) return Failure(pixelsPerInch.error());
  // Positions from another resolution would put the window somewhere else at another size.
  if (*pixelsPerInch != screen.pixelsPerInch || stored.normal.left >= stored.normal.right) {
    // A frame without width, such as 100,50,100,400, also counts as nothing stored rather than as
    // a failure.
    return std::optional<WindowPlacement>();
  }
  return stored;
}

Result<ShowState> ReadShowState(const IniFile& ini) {
  const Result<int> showCmd = ReadSettingsInteger(ini, "ShowCmd", 0);
  if (!showCmd) return Failure(showCmd.error());
  // The writer below stores only 1, 2 or 3, but 6 and 7 are accepted as minimised too. A missing
  // key reads as 0 and so gives Normal; only text that is no integer fails.
  switch (*showCmd) {
    case 2:
    case 6:
    case 7:
      return ShowState::Minimised;
    case 3:
      return ShowState::Maximised;
    default:  // 1, 5, 9 and anything else
      return ShowState::Normal;
  }
}

void WriteWindowPlacement(IniFile& ini, const ScreenMetrics& screen, ShowState state,
                          const WindowPlacement& placement, bool atCloseRequest) {
  const int showCmd = state == ShowState::Minimised ? 2 : state == ShowState::Maximised ? 3 : 1;
  const std::string suffix = ScreenSizeSuffix(screen);
  const std::string minMax = PositionText(placement.minimisedX, placement.minimisedY,
                                          placement.maximisedX, placement.maximisedY);
  const PlacementRect& r = placement.normal;
  const std::string normal = PositionText(r.left, r.top, r.right, r.bottom);
  ini.Write(kSettingsSection, "ShowCmd", std::to_string(showCmd));
  ini.Write(kSettingsSection, "Flags", std::to_string(placement.flags));
  ini.Write(kSettingsSection, "PixelsPerInch", std::to_string(screen.pixelsPerInch));
  // On a 1920x1080 screen this writes "MinMaxPos(1920x1080)" and then "MinMaxPos" with the same
  // value; keys for other sizes are not written here.
  ini.Write(kSettingsSection, "MinMaxPos" + suffix, minMax);
  ini.Write(kSettingsSection, "MinMaxPos", minMax);
  ini.Write(kSettingsSection, "NormPos" + suffix, normal);
  ini.Write(kSettingsSection, "NormPos", normal);
  ini.Write(kSettingsSection, "Visible", atCloseRequest ? "0" : "1");
}

}  // namespace tilpaxo
