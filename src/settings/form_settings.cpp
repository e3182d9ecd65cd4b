#include "settings/form_settings.h"

namespace tilpaxo {

AppliedFormSettings ApplyFormSettings(const IniFile& ini, const ScreenMetrics& screen,
                                      const WindowPlacement& currentPlacement,
                                      const StoredSettings& currentSettings) {
  AppliedFormSettings applied;
  applied.stored = currentSettings;
  try {
    if (ReadSettingsInteger(ini, "FormVersion", 0) < 0) return applied;
    applied.placement = ReadWindowPlacement(ini, screen, currentPlacement);
    applied.state = ReadShowState(ini);
    applied.stored = ApplyStoredSettings(ini, currentSettings);
  } catch (const NotAnIntegerError& error) {
    applied.error = error.what();
  }
  return applied;
}

void CollectFormSettings(IniFile& ini, const CollectedForm& form) {
  ini.Write(kSettingsSection, "FormVersion", "0");
  WriteWindowPlacement(ini, form.screen, form.state, form.placement, form.atCloseRequest);
  CollectStoredSettings(ini, form.stored);
}

}  // namespace tilpaxo
