/*
 * Carries the stored controls between the window and a settings file. StoredSettingsOf takes a
 * snapshot of the window, ApplyFormSettings gets it together with the file's content, and
 * PutStoredSettings writes the result back. The window is changed only at the end, so each earlier
 * return leaves it as it was.
 */
#include "headless/headless_settings.h"

#include "settings/form_settings.h"
#include "settings/settings_file.h"

namespace tilpaxo {

StoredSettings StoredSettingsOf(const HeadlessWindow& window) {
  StoredSettings settings;
  settings.autoAdd = window.IsChecked(CheckBox::AutoAdd);
  settings.server = window.EditText(EditField::URLLabel);
  settings.port = window.EditText(EditField::PortLabel);
  settings.password = window.EditText(EditField::PasswordLabel);
  settings.headerLines = window.HeaderLines();
  settings.sendFileName = window.IsChecked(CheckBox::SendFileName);
  settings.loop = window.IsChecked(CheckBox::Loop);
  settings.cantRepeat = window.IsChecked(CheckBox::CantRepeat);
  settings.language = window.EditText(EditField::Kalba);
  settings.subtitleDuration = window.EditText(EditField::Trukme);
  return settings;
}

// Mirrors StoredSettingsOf field by field: a control added to one of the two must be added to the
// other, or its value is lost on the way through.
void PutStoredSettings(HeadlessWindow& window, const StoredSettings& settings) {
  window.SetChecked(CheckBox::AutoAdd, settings.autoAdd);
  window.SetEditText(EditField::URLLabel, settings.server);
  window.SetEditText(EditField::PortLabel, settings.port);
  window.SetEditText(EditField::PasswordLabel, settings.password);
  window.SetHeaderLines(settings.headerLines);
  window.SetChecked(CheckBox::SendFileName, settings.sendFileName);
  window.SetChecked(CheckBox::Loop, settings.loop);
  window.SetChecked(CheckBox::CantRepeat, settings.cantRepeat);
  window.SetEditText(EditField::Kalba, settings.language);
  window.SetEditText(EditField::Trukme, settings.subtitleDuration);
}

Result<> ApplyHeadlessSettings(HeadlessWindow& window,
                               const std::optional<std::string>& explicitFile,
                               const std::string& windowFile, TextOut& err,
                               const std::string& programName) {
  const std::string& path = explicitFile ? *explicitFile : windowFile;
  const Result<SettingsContent> read = ReadSettingsFile(path);
  // The failed read is tested first, because `found` may be looked at only when there is a result.
  if (!read || !read->found) {
    if (explicitFile) {
      // A read that succeeded here means a file that was not found, which has no error text of its
      // own.
      return Failure(read ? "cannot read the settings file " + path + ": No such file or directory"
                          : read.error());
    }
    if (!read) {
      err << programName << ": " << read.error() << "; the built-in settings are used\n";
    }
    // A window file that does not exist ends here without a line on `err`.
    return {};
  }

  // No screen and no placement here: only the stored controls are taken.
  const AppliedFormSettings applied =
      ApplyFormSettings(read->ini, ScreenMetrics{}, WindowPlacement{}, StoredSettingsOf(window));
  if (!applied.outcome) {
    err << programName << ": settings file " << path << ": " << applied.outcome.error()
        << "; the built-in settings are used\n";
  }
  // Reached after a failed outcome too, so whatever ApplyFormSettings left in `stored` goes into
  // the window.
  PutStoredSettings(window, applied.stored);
  return {};
}

}  // namespace tilpaxo
