#include "gui/window_main.h"

#include <QApplication>
#include <cstdlib>

#include "app/stop_signals.h"
#include "gui/tform1.h"
#include "queue/playlist_import.h"

namespace tilpaxo {

bool DisplayAvailable() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

int RunWindow(const CommandLine& line) {
  TForm1 form;
  for (size_t i = 0; i < line.files.size(); ++i) {
    if (i < line.playlists.size() && line.playlists[i]) {
      ImportPlaylist(line.files[i], form);
    } else {
      form.QueueAppend(line.files[i]);
    }
  }
  // A stop signal closes the window as its close box does: a running stream stops first.
  StopSignals stopSignals([&form] { form.close(); });
  form.show();
  return QApplication::exec();
}

}  // namespace tilpaxo
