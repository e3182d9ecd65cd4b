#pragma once

#include <string>

#include "common/result.h"
#include "headless/headless_window.h"
#include "host/command_line.h"

namespace tilpaxo {

// Puts the command line into the window's controls over the values they hold (the built-in ones,
// or the settings): server, port, password, header lines, the check boxes, and the files as the
// queue. The password comes from --password-file, else `environmentPassword` (TILPAXO_PASSWORD,
// null when unset), else stays. Auto-add already on picks from the current directory. Fails with
// a usage problem, which never contains the password.
Result<> SetUpHeadlessWindow(HeadlessWindow& window, const CommandLine& line,
                             const char* environmentPassword);

}  // namespace tilpaxo
