#pragma once

#include <optional>
#include <string>

#include "common/result.h"
#include "settings/ini_file.h"

namespace tilpaxo {

// A rectangle in screen pixels; right and bottom lie just outside it.
struct PlacementRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  bool operator==(const PlacementRect&) const = default;
};

// The window's placement as the settings file keeps it.
struct WindowPlacement {
  // Bit 0: a minimised position is given; bit 1: a minimised window comes back maximised.
  int flags = 0;
  int minimisedX = -1;
  int minimisedY = -1;
  int maximisedX = -1;
  int maximisedY = -1;
  PlacementRect normal;  // the frame when neither minimised nor maximised
  bool operator==(const WindowPlacement&) const = default;
};

inline constexpr int kRestoreToMaximised = 2;

enum class ShowState { Normal, Minimised, Maximised };

// The screen the window is on, when the values are applied or collected.
struct ScreenMetrics {
  int width = 0;
  int height = 0;
  int pixelsPerInch = 96;
};

// The integer under `key` in "Settings": `fallback` when missing, 0 when empty. Any other text
// that is not an integer fails with the error box's text: "'TEXT' is not a valid integer value".
Result<int> ReadSettingsInteger(const IniFile& ini, std::string_view key, int fallback);

// Reads `Flags`, `MinMaxPos` and `NormPos` (the keys for this screen size first) and, when a
// position is stored, `PixelsPerInch`. The placement to give the window, or nothing when none is
// stored for this resolution. Fails as ReadSettingsInteger does.
Result<std::optional<WindowPlacement>> ReadWindowPlacement(const IniFile& ini,
                                                           const ScreenMetrics& screen,
                                                           const WindowPlacement& current);

// The state stored as `ShowCmd`. Fails as ReadSettingsInteger does.
Result<ShowState> ReadShowState(const IniFile& ini);

// Writes `ShowCmd`, `Flags`, `PixelsPerInch`, `MinMaxPos` and `NormPos` (each with this screen's
// size and plainly) and `Visible`: 0 for values collected at a close request, else 1.
void WriteWindowPlacement(IniFile& ini, const ScreenMetrics& screen, ShowState state,
                          const WindowPlacement& placement, bool atCloseRequest);

// "(1024x768)": the suffix that keeps one position per screen size.
std::string ScreenSizeSuffix(const ScreenMetrics& screen);

}  // namespace tilpaxo
