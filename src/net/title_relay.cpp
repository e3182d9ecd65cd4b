#include "net/title_relay.h"

#include "net/password_match.h"

namespace tilpaxo {

namespace {

constexpr std::string_view kPassParameter = "pass=";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool IsEscapeAt(std::string_view text, size_t at) {
  return at + 2 < text.size() && text[at] == '%' && HexValue(text[at + 1]) >= 0 &&
         HexValue(text[at + 2]) >= 0;
}

bool IsKept(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~' || c == '+';
}

// %XX escapes decoded; any other byte, a stray "%" included, stays as it is.
std::string DecodeEscapes(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (IsEscapeAt(text, i)) {
      decoded += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

// The value of the query's pass parameter among the bytes before the song marker: the first
// "pass=" that starts a parameter (right after "?" or "&"), up to the next "&".
std::optional<std::string_view> PassValue(std::string_view query) {
  for (size_t at = query.find(kPassParameter); at != std::string_view::npos;
       at = query.find(kPassParameter, at + 1)) {
    if (at == 0 || (query[at - 1] != '?' && query[at - 1] != '&')) continue;
    const size_t begin = at + kPassParameter.size();
    const size_t end = query.find('&', begin);
    return query.substr(begin, end == std::string_view::npos ? query.size() - begin : end - begin);
  }
  return std::nullopt;
}

}  // namespace

std::string RelayEncode(std::string_view title) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(title.size());
  for (size_t i = 0; i < title.size(); ++i) {
    const char c = title[i];
    if (IsKept(c) || IsEscapeAt(title, i)) {
      encoded += c;
    } else {
      const auto byte = static_cast<unsigned char>(c);
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0x0F];
    }
  }
  return encoded;
}

std::optional<std::string> RelayedTitle(std::string_view block, std::string_view password) {
  if (block.size() < kRelayMinBlock || block.size() > kRelayMaxBlock) return std::nullopt;
  const std::string_view request = block.substr(0, kRelayExaminedPrefix);
  if (password.empty()) return std::nullopt;

  const size_t marker = request.find(kRelaySongMarker);
  if (marker == std::string_view::npos) return std::nullopt;
  // The song marker's "&" ends the pass value of a request in SendTitle's form.
  const std::optional<std::string_view> pass = PassValue(request.substr(0, marker + 1));
  if (!pass || !PasswordMatches(DecodeEscapes(*pass), password)) return std::nullopt;

  const size_t titleBegin = marker + kRelaySongMarker.size();
  const size_t end = request.find(kRelayEndMarker);
  if (end == std::string_view::npos || end < titleBegin) return std::string();
  return RelayEncode(request.substr(titleBegin, end - titleBegin));
}

}  // namespace tilpaxo
