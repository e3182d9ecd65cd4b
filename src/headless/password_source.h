#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "common/result.h"

namespace tilpaxo {

// The most a password file may hold: one line, and that a short one.
inline constexpr size_t kMaxPasswordFileBytes = 4096;

// The source password: the first line of `passwordFile` when given, else `environmentValue`
// (TILPAXO_PASSWORD, even when set to an empty text), else `fallback` (the settings or the
// built-in default). It is never taken from the command line, where other users could read it.
// The failure, an unreadable file, never contains the password.
Result<std::string> ResolvePassword(const std::optional<std::string>& passwordFile,
                                    const char* environmentValue, const std::string& fallback);

}  // namespace tilpaxo
