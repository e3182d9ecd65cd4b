/*
 * Gathers a title request from received blocks, checks the password in its first line and yields
 * the title in percent-encoded form. RelayRequest::Add collects bytes until a blank line ends the
 * request or the size limit is passed. JudgeRelayRequest keeps no state: it works on the text
 * alone and returns a verdict with either a title or a reason. The password is decoded before it
 * is compared, while the title keeps the escapes it came with.
 */
#include "net/title_relay.h"

#include "net/live_password.h"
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

// The length test comes first, so both digits exist before they are read; a "%4" at the end of the
// text is no escape.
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
      // Skips the two digits, so the text is decoded only once: "%2541" becomes "%41", not "A".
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
    // Passes over a match inside a longer name, such as "bypass="; testing for 0 first keeps the
    // look at the preceding byte in range.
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
    // A "%" that starts an escape goes through and its digits follow as kept characters, so "%20"
    // is not encoded twice; a stray "%" becomes "%25".
    if (IsKept(c) || IsEscapeAt(title, i)) {
      encoded += c;
    } else {
      // Unsigned, because a negative char would give a negative index into kHex; byte 0xE9 becomes
      // "%E9".
      const auto byte = static_cast<unsigned char>(c);
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0x0F];
    }
  }
  return encoded;
}

RelayRequest::State RelayRequest::Add(std::string_view block) {
  if (state_ != State::Incomplete) return state_;
  // The end may straddle two blocks: look again from a little before the new bytes.
  const size_t from = bytes_.size() < 3 ? 0 : bytes_.size() - 3;
  // While the state is Incomplete, bytes_ holds at most kRelayMaxRequest bytes, so this is at
  // least 4 and cannot wrap below zero.
  const size_t room = kRelayMaxRequest + 4 - bytes_.size();
  bytes_.append(block.substr(0, room));
  const std::string_view all = bytes_;
  size_t end = std::string_view::npos;
  // Whichever form of blank line ends first closes the request.
  for (const std::string_view marker : {std::string_view("\r\n\r\n"), std::string_view("\n\n")}) {
    const size_t at = all.find(marker, from);
    if (at != std::string_view::npos &&
        (end == std::string_view::npos || at + marker.size() < end)) {
      end = at + marker.size();
    }
  }
  if (end != std::string_view::npos && end <= kRelayMaxRequest) {
    // Drops what followed the blank line in the same block.
    bytes_.resize(end);
    state_ = State::Complete;
  } else if (bytes_.size() > kRelayMaxRequest) {
    state_ = State::TooLarge;
  }
  return state_;
}

RelayVerdict JudgeRelayRequest(std::string_view request, std::string_view password) {
  RelayVerdict verdict;
  // Checked before the request is looked at, so an unusable station password refuses every
  // request.
  if (const Result<> own = CheckLivePassword(password); !own) {
    verdict.why = "the station's password is not one of its own: " + own.error();
    return verdict;
  }
  if (request.size() < kRelayMinRequest) {
    verdict.why = "it is too short for a title request";
    return verdict;
  }
  std::string_view line = request.substr(0, request.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

  const size_t marker = line.find(kRelaySongMarker);
  // The song marker's "&" ends the pass value of a request in SendTitle's form.
  const std::optional<std::string_view> pass =
      PassValue(marker == std::string_view::npos ? line : line.substr(0, marker + 1));
  if (!pass) {
    verdict.why = "it carries no password";
    return verdict;
  }
  if (!PasswordMatches(DecodeEscapes(*pass), password)) {
    verdict.wrongPassword = true;
    verdict.why = "wrong password";
    return verdict;
  }
  // Set before the title is examined, so a request with the right password but a missing or empty
  // title still counts as proved.
  verdict.passwordProved = true;
  if (marker == std::string_view::npos) {
    verdict.why = "it carries no \"" + std::string(kRelaySongMarker) + "\"";
    return verdict;
  }
  const size_t titleBegin = marker + kRelaySongMarker.size();
  size_t end = line.find(kRelayEndMarker, titleBegin);
  if (end == std::string_view::npos) end = line.find(" HTTP/", titleBegin);
  if (end == std::string_view::npos) end = line.size();
  if (end == titleBegin) {
    verdict.why = "its title is empty";
    return verdict;
  }
  verdict.title = RelayEncode(line.substr(titleBegin, end - titleBegin));
  return verdict;
}

}  // namespace tilpaxo
