/*
 * Fills the window's controls from the command line and stops at the first usage problem, leaving
 * the controls set so far as they are. The queue comes last, since importing a playlist depends on
 * the directory entered before it.
 */
#include "app/headless_setup.h"

#include "app/header_file.h"
#include "app/password_source.h"
#include "queue/playlist_import.h"

namespace tilpaxo {

SetupResult SetUpHeadlessWindow(HeadlessWindow& window, const CommandLine& line,
                                const char* environmentPassword) {
  SetupResult result;
  // The field's present text is one of the inputs, so this must run before PasswordLabel is
  // overwritten below.
  const PasswordResult password = ResolvePassword(line.passwordFile, environmentPassword,
                                                  window.EditText(EditField::PasswordLabel));
  if (!password.ok) {
    result.error = "password file: " + password.error;
    return result;
  }
  // Without a headers file the window keeps the header lines it already has.
  if (line.headersFile) {
    const HeaderFileResult headers = ReadHeaderFile(*line.headersFile);
    if (!headers.ok) {
      result.error = "headers: " + headers.error;
      return result;
    }
    window.SetHeaderLines(headers.lines);
  }
  window.SetEditText(EditField::URLLabel, line.server);
  window.SetEditText(EditField::PortLabel, line.port);
  window.SetEditText(EditField::PasswordLabel, password.password);
  window.SetChecked(CheckBox::Loop, line.loop);
  window.SetChecked(CheckBox::SendFileName, line.sendTitle);
  if (line.autoAddDirectory) {
    // First, so that relative playlist lines are tested against the directory that they will
    // later be opened from.
    if (!window.SetPickerDirectory(*line.autoAddDirectory)) {
      result.error = "auto-add: cannot enter the directory " + *line.autoAddDirectory;
      return result;
    }
    window.SetChecked(CheckBox::AutoAdd, true);
  }
  window.SetChecked(CheckBox::CantRepeat, line.noRepeat);
  if (line.language) window.SetEditText(EditField::Kalba, *line.language);
  if (line.subtitleDuration) window.SetEditText(EditField::Trukme, *line.subtitleDuration);
  for (size_t i = 0; i < line.files.size(); ++i) {
    // The playlists list may be shorter than files; a file past its end is queued as it stands.
    // With three files and playlists {false, true}, only the second is imported.
    if (i < line.playlists.size() && line.playlists[i]) {
      ImportPlaylist(line.files[i], window);  // a failure shows its error box and goes on
    } else {
      window.QueueAppend(line.files[i]);
    }
  }
  result.ok = true;
  return result;
}

}  // namespace tilpaxo
