#include "icecast_status.h"

#include <chrono>
#include <cstdint>

#include "loopback.h"

namespace tilpaxo::testing {

namespace {

// The lead byte carries the top bits and each following byte six more: 0xE9 becomes C3 A9.
void AppendUtf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Needs exactly four digits, in either case; too few characters left or any other character gives
// nullopt.
std::optional<uint32_t> Hex4(const std::string& text, size_t at) {
  if (at + 4 > text.size()) return std::nullopt;
  uint32_t value = 0;
  for (size_t i = at; i < at + 4; ++i) {
    const char c = text[i];
    value <<= 4;
    if (c >= '0' && c <= '9') {
      value |= static_cast<uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      value |= static_cast<uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      value |= static_cast<uint32_t>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
  }
  return value;
}

}  // namespace

std::optional<std::string> DecodeJsonString(const std::string& json, size_t at) {
  if (at >= json.size() || json[at] != '"') return std::nullopt;
  std::string out;
  for (size_t i = at + 1; i < json.size(); ++i) {
    const char c = json[i];
    if (c == '"') return out;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i >= json.size()) return std::nullopt;
    switch (json[i]) {
      case '"':
      case '\\':
      case '/':
        out += json[i];
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        std::optional<uint32_t> code = Hex4(json, i + 1);
        if (!code) return std::nullopt;
        // Leaves i on the last digit, since the loop's own increment steps past it.
        i += 4;
        // A surrogate pair stands for one character beyond the first 65536.
        if (*code >= 0xD800 && *code < 0xDC00 && i + 2 < json.size() && json[i + 1] == '\\' &&
            json[i + 2] == 'u') {
          const std::optional<uint32_t> low = Hex4(json, i + 3);
          if (low && *low >= 0xDC00 && *low < 0xE000) {
            // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            code = 0x10000 + ((*code - 0xD800) << 10) + (*low - 0xDC00);
            i += 6;
          }
        }
        AppendUtf8(out, *code);
        break;
      }
      default:
        return std::nullopt;
    }
  }
  // The text ran out before a closing quote.
  return std::nullopt;
}

// Takes the first title on the page, whichever mount it belongs to. The value's opening quote must
// directly follow the colon.
std::optional<std::string> MountTitle(int port) {
  const std::string response = HttpGet(port, "/status-json.xsl", std::chrono::seconds(2));
  const std::string key = "\"title\":";
  const size_t found = response.find(key);
  if (found == std::string::npos) return std::nullopt;
  return DecodeJsonString(response, found + key.size());
}

std::optional<std::string> MountTitleOf(int port, const std::string& mount) {
  const std::string response = HttpGet(port, "/status-json.xsl", std::chrono::seconds(2));
  // Each source is an object of plain values: its keys lie between its braces.
  for (size_t open = response.find('{'); open != std::string::npos;
       open = response.find('{', open + 1)) {
    // Stopping at either brace cuts an enclosing object short at its first inner one, so it can't
    // claim a source's keys; the next turn starts at that inner brace.
    const size_t close = response.find_first_of("{}", open + 1);
    const std::string source = response.substr(open, close - open);
    const std::string url = "\"listenurl\":";
    const size_t at = source.find(url);
    if (at == std::string::npos) continue;
    const std::optional<std::string> listenUrl = DecodeJsonString(source, at + url.size());
    // The mount's leading slash matters: "/a.nsv" does not match an address ending in "/ba.nsv".
    if (!listenUrl || !listenUrl->ends_with(mount)) continue;
    const std::string key = "\"title\":";
    const size_t title = source.find(key);
    // The mount is listed but untitled, so the search ends here and no other mount's title is
    // returned.
    if (title == std::string::npos) return std::nullopt;
    return DecodeJsonString(source, title + key.size());
  }
  return std::nullopt;
}

}  // namespace tilpaxo::testing
