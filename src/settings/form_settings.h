#pragma once

#include <optional>
#include <string>

#include "common/result.h"
#include "settings/ini_file.h"
#include "settings/stored_settings.h"
#include "settings/window_placement.h"

namespace tilpaxo {

// What the window takes from the settings when it is first shown.
struct AppliedFormSettings {
  std::optional<WindowPlacement> placement;  // position and size, when stored for this screen
  ShowState state = ShowState::Normal;
  StoredSettings stored;  // the controls' values; unchanged rows keep the current ones
  // Fails when a stored integer was malformed, with the error box's text (the box adds the full
  // stop). What comes after that key in the applying order kept its current value.
  Result<> outcome;
};

// Applies in order: `FormVersion` (below 0: nothing more), the placement, the state, the stored
// property list.
AppliedFormSettings ApplyFormSettings(const IniFile& ini, const ScreenMetrics& screen,
                                      const WindowPlacement& currentPlacement,
                                      const StoredSettings& currentSettings);

// What the window hands over at its close request (or while it is destroyed without one).
struct CollectedForm {
  ShowState state = ShowState::Normal;
  WindowPlacement placement;
  ScreenMetrics screen;
  bool atCloseRequest = true;
  StoredSettings stored;
};

// Writes `FormVersion`, the placement keys, then the stored property list into `ini`.
void CollectFormSettings(IniFile& ini, const CollectedForm& form);

}  // namespace tilpaxo
