// Feeds arbitrary blocks to the title relay. The input is the password, a LF, then the block (no
// LF: an empty password). Aborts when an invariant breaks.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "net/password_match.h"
#include "net/title_relay.h"

namespace {

using tilpaxo::PasswordMatches;
using tilpaxo::RelayedTitle;
using tilpaxo::RelayEncode;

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

  const std::optional<std::string> title = RelayedTitle(block, password);
  if (!title) return 0;
  Require(!password.empty(), "an empty password relays nothing");
  Require(block.size() >= tilpaxo::kRelayMinBlock && block.size() <= tilpaxo::kRelayMaxBlock,
          "only blocks of 16 to 2048 bytes are relayed");
  const std::string_view examined = block.substr(0, tilpaxo::kRelayExaminedPrefix);
  Require(examined.find(tilpaxo::kRelaySongMarker) != std::string_view::npos,
          "a relayed block has the song marker in its first 1024 bytes");
  Require(SafeInQuery(*title), "a relayed title is safe in a query");
  Require(title->size() <= 3 * tilpaxo::kRelayExaminedPrefix, "a title comes from the prefix");

  // The password is matched exactly: one byte more, or its last byte changed, is refused.
  std::string longer(password);
  longer += 'x';
  Require(!RelayedTitle(block, longer), "a longer password does not match");
  std::string changed(password);
  changed.back() = static_cast<char>(changed.back() ^ 0x01);
  Require(!RelayedTitle(block, changed), "a different last byte does not match");
  Require(PasswordMatches(password, password) && !PasswordMatches(password, longer),
          "the comparison is exact");
  return 0;
}
