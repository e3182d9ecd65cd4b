#include "headless/headless_setup.h"

#include <dirent.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "common/defaults.h"
#include "common/regular_file.h"
#include "headless/password_source.h"
#include "net/live_password.h"
#include "net/server_text.h"
#include "queue/playlist_import.h"
#include "settings/header_file.h"

namespace tilpaxo {

Result<> SetUpHeadlessWindow(HeadlessWindow& window, const CommandLine& line,
                             const char* environmentPassword) {
  const Result<std::string> password = ResolvePassword(line.passwordFile, environmentPassword,
                                                       window.EditText(EditField::PasswordLabel));
  if (!password) return Failure("password file: " + password.error());
  if (line.headersFile) {
    const Result<std::vector<std::string>> headers = ReadHeaderFile(*line.headersFile);
    if (!headers) return Failure("headers: " + headers.error());
    window.SetHeaderLines(*headers);
  }
  // Options given override what the window holds: its built-in values or the settings.
  if (line.server) {
    // A mount text that cannot work is a usage error here, rather than a failed login later.
    if (const Result<ServerTarget> target = ParseServerText(*line.server, defaults::kPort);
        !target) {
      return Failure("--server: " + target.error());
    }
    window.SetEditText(EditField::URLLabel, *line.server);
  }
  if (line.port) window.SetEditText(EditField::PortLabel, *line.port);
  window.SetEditText(EditField::PasswordLabel, *password);
  if (line.loop) window.SetChecked(CheckBox::Loop, true);
  if (!line.sendTitle) window.SetChecked(CheckBox::SendFileName, false);
  // First, so that relative playlist lines are tested against the directory that they will
  // later be opened from. Auto-add from the settings picks from the current directory, where the
  // window's picker starts too.
  if (line.autoAddDirectory || window.IsChecked(CheckBox::AutoAdd)) {
    const std::string directory = line.autoAddDirectory.value_or(".");
    if (!window.SetPickerDirectory(directory)) {
      return Failure("auto-add: cannot enter the directory " + directory);
    }
    // An empty directory is waited for; one that cannot be listed would look empty for ever.
    DIR* listing = ::opendir(window.PickerDirectory().c_str());
    if (listing == nullptr) {
      return Failure("auto-add: cannot read the directory " + directory + ": " +
                     std::strerror(errno));
    }
    ::closedir(listing);
    window.SetChecked(CheckBox::AutoAdd, true);
  }
  if (line.noRepeat) window.SetChecked(CheckBox::CantRepeat, true);
  if (line.waitForLive) {
    // The live ports let in whoever gives the password: not one that anyone could give.
    if (const Result<> own = CheckLivePassword(*password); !own) {
      return Failure("--wait-for-live needs a password of your own: " + own.error() +
                     " (give one with --password-file, TILPAXO_PASSWORD or the settings file)");
    }
  }
  window.SetChecked(CheckBox::WaitForLive, line.waitForLive);
  if (line.language) window.SetEditText(EditField::Kalba, *line.language);
  if (line.subtitleDuration) window.SetEditText(EditField::Trukme, *line.subtitleDuration);
  for (size_t i = 0; i < line.files.size(); ++i) {
    if (i < line.playlists.size() && line.playlists[i]) {
      const int error = ImportPlaylistLines(line.files[i], window);
      if (error == EFBIG || error == kNotRegularFile || error == EINTR) {
        const std::string limit =
            error == EFBIG ? " (more than " + std::to_string(kMaxPlaylistBytes) + " bytes)" : "";
        return Failure("playlist " + line.files[i] + ": " + PlaylistErrorText(error) + limit);
      }
      // Any other failure shows its error box and goes on, as the window's import does.
      if (error != 0) window.ShowError(PlaylistErrorText(error) + ".");
    } else {
      window.QueueAppend(line.files[i]);
    }
  }
  return {};
}

}  // namespace tilpaxo
