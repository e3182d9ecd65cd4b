#pragma once

#include <QObject>
#include <iosfwd>
#include <optional>
#include <string>

#include "settings/form_settings.h"
#include "settings/settings_store.h"

namespace tilpaxo {

class TForm1;

// The settings file's values in the window: put into the controls and the window's placement
// when the window is first shown, taken back from them after every accepted close request. The
// file itself is read before the window exists and written after it is gone, through the store;
// nothing here touches the disk.
class FormSettingsBinding : public QObject {
  Q_OBJECT

 public:
  FormSettingsBinding(TForm1& form, SettingsStore& store);
  // A window that goes without a close request since the values were applied still leaves its
  // values (with `Visible` 1).
  ~FormSettingsBinding() override;

  // Applies the stored values, then shows the window as they say: normal, maximised, or
  // minimised, into the tray where one exists. A malformed integer shows its error box first and
  // ends the applying; the window is shown all the same. Once per run.
  void ShowFirstTime();

  // Whether a close request has been accepted since the window was first shown.
  bool CloseAccepted() const { return closeAccepted_; }

 private:
  void Collect(bool atCloseRequest);

  TForm1& form_;
  SettingsStore& store_;
  bool applied_ = false;
  bool collectedSinceApplied_ = false;
  bool closeAccepted_ = false;
};

// The window's screen as the settings file records it: size in pixels and logical resolution.
ScreenMetrics WindowScreen(const TForm1& form);

// The program's line on standard error for a settings file that could not be read or written.
void NoteSettingsProblem(const Result<>& outcome, std::ostream& err);

}  // namespace tilpaxo
