/*
 * Takes the three-digit status from a server's status line and cuts and cleans such a line for
 * display. Neither keeps state, and a malformed line gives nullopt.
 */
#include "net/reply_status.h"

#include <strings.h>

namespace tilpaxo {

namespace {

constexpr size_t kShownLength = 200;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The length of the protocol name that starts line ("ICY" or "HTTP/1.x"), or 0.
size_t ProtocolLength(const std::string& line) {
  if (line.size() >= 3 && ::strncasecmp(line.c_str(), "ICY", 3) == 0) return 3;
  if (line.size() >= 8 && ::strncasecmp(line.c_str(), "HTTP/1.", 7) == 0 && IsDigit(line[7])) {
    return 8;
  }
  return 0;
}

}  // namespace

std::optional<int> ReplyStatus(const std::string& line) {
  size_t at = ProtocolLength(line);
  if (at == 0 || at >= line.size() || line[at] != ' ') return std::nullopt;
  while (at < line.size() && line[at] == ' ') ++at;
  if (line.size() - at < 3 || !IsDigit(line[at]) || !IsDigit(line[at + 1]) ||
      !IsDigit(line[at + 2])) {
    return std::nullopt;
  }
  // The number must end here: "ICY 4012" gives nothing, while "ICY 401" gives 4 * 100 + 0 * 10 + 1
  // = 401.
  if (line.size() > at + 3 && line[at + 3] != ' ') return std::nullopt;
  return (line[at] - '0') * 100 + (line[at + 1] - '0') * 10 + (line[at + 2] - '0');
}

std::string ShownReplyLine(const std::string& line) {
  std::string shown = line.substr(0, kShownLength);
  for (char& c : shown) {
    // Plain char may be signed; without the cast, bytes from 128 up would count as below 32 and
    // UTF-8 text would become question marks.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) c = '?';
  }
  if (line.size() > kShownLength) shown += "...";
  return shown;
}

}  // namespace tilpaxo
