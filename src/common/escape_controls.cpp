/*
 * Copies the text byte by byte and writes characters that could break a line as "\xHH", one group
 * for each of their bytes: U+2028 comes out as "\xE2\x80\xA8".
 */
#include "common/escape_controls.h"

namespace tilpaxo {

namespace {

// The high half goes first, so a newline (10) gives "\x0A".
void AppendEscaped(std::string& out, unsigned char byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 0x0F];
}

}  // namespace

std::string EscapeControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) {
      AppendEscaped(out, byte);
      continue;
    }
    // U+0080 to U+009F: C2 80 to C2 9F.
    if (byte == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      // Other characters led by C2, such as U+00A9 (C2 A9), fall through and are copied.
      if (next >= 0x80 && next <= 0x9F) {
        AppendEscaped(out, byte);
        AppendEscaped(out, next);
        // The second byte is already written; the loop's own step passes only one.
        ++i;
        continue;
      }
    }
    // U+2028 and U+2029: E2 80 A8 and E2 80 A9.
    if (byte == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80) {
      const auto last = static_cast<unsigned char>(text[i + 2]);
      if (last == 0xA8 || last == 0xA9) {
        AppendEscaped(out, byte);
        AppendEscaped(out, 0x80);
        AppendEscaped(out, last);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

}  // namespace tilpaxo
