#include "app/headless_setup.h"

#include "app/header_file.h"
#include "app/password_source.h"

namespace tilpaxo {

SetupResult SetUpHeadlessWindow(HeadlessWindow& window, const CommandLine& line,
                                const char* environmentPassword) {
  SetupResult result;
  const PasswordResult password = ResolvePassword(line.passwordFile, environmentPassword,
                                                  window.EditText(EditField::PasswordLabel));
  if (!password.ok) {
    result.error = "password file: " + password.error;
    return result;
  }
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
  for (const std::string& file : line.files) window.QueueAppend(file);
  result.ok = true;
  return result;
}

}  // namespace tilpaxo
