#include "gui/window_main.h"

#include <QApplication>
#include <cstdlib>
#include <iostream>

#include "gui/caret_blink_limit.h"
#include "gui/form_settings_binding.h"
#include "gui/tform1.h"
#include "host/stop_signals.h"
#include "queue/playlist_import.h"
#include "settings/settings_location.h"
#include "settings/settings_store.h"

namespace tilpaxo {

bool DisplayAvailable() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

int RunWindow(const CommandLine& line) {
  // Read once before the window exists and written once after it is gone; a file that cannot be
  // read or written is one line on standard error, and the window runs all the same.
  SettingsStore settings(line.settingsFile ? *line.settingsFile : DefaultSettingsFilePath());
  NoteSettingsProblem(settings.Load(), std::cerr);
  int code = 0;
  {
    CaretBlinkLimit caretBlink;
    TForm1 form;
    FormSettingsBinding binding(form, settings);
    for (size_t i = 0; i < line.files.size(); ++i) {
      if (i < line.playlists.size() && line.playlists[i]) {
        ImportPlaylist(line.files[i], form);
      } else {
        form.QueueAppend(line.files[i]);
      }
    }
    // A stop signal closes the window as its close box does: a running stream stops first. One
    // that comes while a settings error box waits ends the box's loop too, and the window is then
    // never shown.
    StopSignals stopSignals([&form] { form.close(); });
    binding.ShowFirstTime();
    if (!binding.CloseAccepted()) code = QApplication::exec();
  }
  NoteSettingsProblem(settings.Save(), std::cerr);
  return code;
}

}  // namespace tilpaxo
