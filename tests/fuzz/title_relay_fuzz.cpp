// Feeds arbitrary requests to the title relay, in pieces as a connection brings them. The input is
// the password, a LF, then the bytes (no LF: an empty password); the bytes' first byte sets the
// size of the pieces. Aborts when an invariant breaks.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/defaults.h"
#include "net/password_match.h"
#include "net/title_relay.h"

namespace {

using tilpaxo::JudgeRelayRequest;
using tilpaxo::PasswordMatches;
using tilpaxo::RelayEncode;
using tilpaxo::RelayRequest;

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// What a server makes of an escaped text: %XX decoded, anything else as it is.
std::string Unescape(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && Hex(text[i + 1]) >= 0 && Hex(text[i + 2]) >= 0) {
      out += static_cast<char>(Hex(text[i + 1]) * 16 + Hex(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool SafeInQuery(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~' || c == '+';
    if (plain) continue;
    if (c != '%' || i + 2 >= text.size() || Hex(text[i + 1]) < 0 || Hex(text[i + 2]) < 0) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\n');
  const std::string_view password = split == std::string_view::npos ? "" : input.substr(0, split);
  const std::string_view block = split == std::string_view::npos ? input : input.substr(split + 1);

  // The encoding never loses a byte and leaves nothing that would change a query.
  const std::string encoded = RelayEncode(block);
  Require(SafeInQuery(encoded), "the encoding leaves only kept bytes and escapes");
  Require(Unescape(encoded) == Unescape(block), "the encoding means what the input meant");
  Require(RelayEncode(encoded) == encoded, "an encoded text goes on unchanged");

  // Gathered in pieces; the result does not depend on where they are cut.
  const size_t piece = block.empty() ? 1 : static_cast<unsigned char>(block[0]) % 64 + 1;
  RelayRequest inPieces;
  for (size_t at = 0; at < block.size(); at += piece) inPieces.Add(block.substr(at, piece));
  RelayRequest whole;
  whole.Add(block);
  Require(inPieces.Now() == whole.Now(), "the pieces do not change the state");
  Require(inPieces.Bytes() == whole.Bytes() || whole.Now() == RelayRequest::State::TooLarge,
          "the pieces do not change the request");
  Require(whole.Bytes().size() <= tilpaxo::kRelayMaxRequest + 4, "a request stays within its size");
  if (whole.Now() == RelayRequest::State::TooLarge) return 0;

  const std::string_view request = whole.Bytes();
  const tilpaxo::RelayVerdict verdict = JudgeRelayRequest(request, password);
  Require(verdict.title.has_value() == verdict.why.empty(), "a dropped request says why");
  Require(!verdict.wrongPassword || !verdict.passwordProved, "a wrong password proves nothing");
  if (!verdict.title) return 0;
  const std::string& title = *verdict.title;
  Require(verdict.passwordProved, "only a proved request is relayed");
  Require(!password.empty() && password != tilpaxo::defaults::kPassword,
          "a password that anyone could give relays nothing");
  Require(!title.empty(), "an empty title is never relayed");
  const std::string_view line = request.substr(0, request.find('\n'));
  Require(line.find(tilpaxo::kRelaySongMarker) != std::string_view::npos,
          "a relayed request has the song marker in its first line");
  Require(SafeInQuery(title), "a relayed title is safe in a query");
  Require(title.size() <= 3 * line.size(), "a title comes from the first line");

  // The password is matched exactly: one byte more, or its last byte changed, is refused.
  std::string longer(password);
  longer += 'x';
  Require(!JudgeRelayRequest(request, longer).title, "a longer password does not match");
  std::string changed(password);
  changed.back() = static_cast<char>(changed.back() ^ 0x01);
  Require(!JudgeRelayRequest(request, changed).title, "a different last byte does not match");
  Require(PasswordMatches(password, password) && !PasswordMatches(password, longer),
          "the comparison is exact");
  return 0;
}
