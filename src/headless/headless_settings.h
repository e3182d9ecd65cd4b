#pragma once

#include <optional>
#include <string>

#include "common/result.h"
#include "common/text_out.h"
#include "headless/headless_window.h"
#include "settings/stored_settings.h"

namespace tilpaxo {

// The window's stored controls as the headless window holds them, and back.
StoredSettings StoredSettingsOf(const HeadlessWindow& window);
void PutStoredSettings(HeadlessWindow& window, const StoredSettings& settings);

// Puts the stored values of a settings file into the window, as the window applies them when it
// is first shown. `explicitFile` (--settings) must be readable; otherwise `windowFile` is read
// when it exists, and when it cannot be read one line on `err` says so and the built-in values
// stay. A malformed integer is reported on `err` and ends the applying, as in the window. The
// file is never written. `programName` leads the lines on `err`. Fails only with a usage problem:
// the file given with --settings cannot be read.
Result<> ApplyHeadlessSettings(HeadlessWindow& window,
                               const std::optional<std::string>& explicitFile,
                               const std::string& windowFile, TextOut& err,
                               const std::string& programName);

}  // namespace tilpaxo
