/*
 * Turns the text typed for a server into host, port and mount, or into a failure that says why it
 * cannot work. A text with neither a scheme mark nor a slash leaves at once, untrimmed and
 * unchecked. Any other is trimmed, stripped of its http prefix, split at the first slash and then
 * at the first colon, and checked piece by piece, so the first problem found is the one reported.
 */
#include "net/server_text.h"

#include <strings.h>

#include <optional>
#include <string_view>

namespace tilpaxo {

namespace {

constexpr std::string_view kSchemeMark = "://";
constexpr std::string_view kHttp = "http://";
constexpr const char* kExample =
    " (for example 127.0.0.1/live.nsv or http://127.0.0.1:8000/live.nsv)";

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string Trimmed(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// A port written in the text: 1 to 65535, digits only.
std::optional<int> PortFromText(const std::string& digits) {
  // Five digits at most keep value at 99999 or less, so the sum below cannot overflow before the
  // range check.
  if (digits.empty() || digits.size() > 5) return std::nullopt;
  int value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > 65535) return std::nullopt;
  return value;
}

// Why a byte cannot stand in a mount, or nullptr when it can.
const char* MountByteProblem(unsigned char c) {
  if (c == ' ') return "a blank";
  if (c < 32 || c == 127) return "a control character";
  if (c == '?' || c == '#') return "\"?\" or \"#\"";
  if (c >= 128) return "a character beyond ASCII";
  return nullptr;
}

}  // namespace

Result<ServerTarget> ParseServerText(const std::string& text, int port) {
  const bool hasScheme = text.find(kSchemeMark) != std::string::npos;
  if (!hasScheme && text.find('/') == std::string::npos) {
    // The SHOUTcast way, as it always was: the text goes to the name look-up as it is.
    return ServerTarget{text, port, {}};
  }
  std::string rest = Trimmed(text);
  if (hasScheme) {
    // Trimming removes only blanks and tabs, so the mark found in text is still present in rest.
    const size_t mark = rest.find(kSchemeMark);
    const std::string scheme = rest.substr(0, mark);
    if (rest.size() < kHttp.size() ||
        ::strncasecmp(rest.c_str(), kHttp.data(), kHttp.size()) != 0) {
      return Failure("the server address \"" + scheme +
                     "://...\" is not supported: a source speaks plain http to icecast2" +
                     kExample);
    }
    rest = rest.substr(kHttp.size());
  }
  const size_t slash = rest.find('/');
  std::string authority = rest.substr(0, slash);
  const std::string mount = slash == std::string::npos ? std::string() : rest.substr(slash);
  if (authority.find('@') != std::string::npos) {
    return Failure(
        "the server address carries user details before the host: write the host alone and the "
        "password in the Password field");
  }
  ServerTarget target{authority, port, mount};
  // The first colon splits, so a second one ends up in the port text and is refused there as a
  // non-digit.
  const size_t colon = authority.find(':');
  if (colon != std::string::npos) {
    const std::optional<int> written = PortFromText(authority.substr(colon + 1));
    if (!written) {
      return Failure("the port in the server address \"" + authority.substr(colon + 1) +
                     "\" is not a number from 1 to 65535");
    }
    target.host = authority.substr(0, colon);
    target.port = *written;
  }
  if (target.host.empty()) {
    return Failure(std::string("the server address names no host before the mount") + kExample);
  }
  for (const char c : target.host) {
    if (MountByteProblem(static_cast<unsigned char>(c)) != nullptr) {
      return Failure("the server's host name contains a character that no host name has");
    }
  }
  if (target.mount.size() <= 1) {
    return Failure(
        std::string("the server address names no mount after the host: write the icecast2 "
                    "mount to stream to") +
        kExample);
  }
  for (const char c : target.mount) {
    if (const char* problem = MountByteProblem(static_cast<unsigned char>(c))) {
      return Failure(std::string("the mount contains ") + problem + ", which a mount cannot hold");
    }
  }
  return target;
}

}  // namespace tilpaxo
