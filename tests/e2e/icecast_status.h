#pragma once

#include <optional>
#include <string>

namespace tilpaxo::testing {

// The mount's title as icecast2's /status-json.xsl on `port` shows it, with the JSON escapes
// undone (UTF-8); nullopt when the page has no title or cannot be read.
std::optional<std::string> MountTitle(int port);

// The title of one mount ("/a.nsv") among several on the status page, found by the end of its
// listen address; nullopt when that mount is not listed or has no title.
std::optional<std::string> MountTitleOf(int port, const std::string& mount);

// The JSON string literal that starts at `at` (on its opening quote), decoded to UTF-8; nullopt
// when it is not a complete, valid literal.
std::optional<std::string> DecodeJsonString(const std::string& json, size_t at);

}  // namespace tilpaxo::testing
