#pragma once

#include <optional>
#include <string>

namespace tilpaxo {

// The status number of a server's status line: "ICY 401 Service Unavailable" or
// "HTTP/1.0 403 Forbidden" (the protocol name in any letter case, one or more blanks, then three
// digits that end there or before a blank). Nothing for any other line.
std::optional<int> ReplyStatus(const std::string& line);

// A status of 400 or more: the request was refused.
inline bool IsErrorStatus(const std::optional<int>& status) {
  return status.has_value() && *status >= 400;
}

// A server's line made safe to show: control bytes become "?", and it is cut to 200 bytes.
std::string ShownReplyLine(const std::string& line);

}  // namespace tilpaxo
