/*
 * Moves the window's state between an IniFile and plain structs, in both directions. Applying
 * stops at the first malformed integer and reports it in `outcome` beside whatever was read before
 * it; collecting only fills the IniFile it is given.
 */
#include "settings/form_settings.h"

namespace tilpaxo {

AppliedFormSettings ApplyFormSettings(const IniFile& ini, const ScreenMetrics& screen,
                                      const WindowPlacement& currentPlacement,
                                      const StoredSettings& currentSettings) {
  AppliedFormSettings applied;
  // Set before the first early return, so a caller that stops there still gets its current values
  // back, not defaults.
  applied.stored = currentSettings;
  const Result<int> version = ReadSettingsInteger(ini, "FormVersion", 0);
  if (!version) {
    applied.outcome = Failure(version.error());
    return applied;
  }
  if (*version < 0) return applied;
  Result<std::optional<WindowPlacement>> placement =
      ReadWindowPlacement(ini, screen, currentPlacement);
  if (!placement) {
    applied.outcome = Failure(placement.error());
    return applied;
  }
  applied.placement = *placement;
  const Result<ShowState> state = ReadShowState(ini);
  if (!state) {
    applied.outcome = Failure(state.error());
    return applied;
  }
  applied.state = *state;
  applied.stored = ApplyStoredSettings(ini, currentSettings);
  return applied;
}

void CollectFormSettings(IniFile& ini, const CollectedForm& form) {
  // Zero passes the below-0 test in ApplyFormSettings, so the rest is applied next time.
  ini.Write(kSettingsSection, "FormVersion", "0");
  WriteWindowPlacement(ini, form.screen, form.state, form.placement, form.atCloseRequest);
  CollectStoredSettings(ini, form.stored);
}

}  // namespace tilpaxo
