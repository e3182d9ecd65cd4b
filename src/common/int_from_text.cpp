/*
 * Reads sign, then radix prefix, then digits, and returns the fallback at the first character that
 * does not fit or as soon as the value grows too large.
 */
#include "common/int_from_text.h"

namespace tilpaxo {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

int32_t IntFromText(std::string_view text, int32_t fallback) {
  size_t i = 0;
  // Only blanks lead the number: a tab is any other character.
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  bool hex = false;
  if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  // Catches a lone sign or prefix, such as "-" or "0x", as well as an empty text.
  if (i == text.size()) return fallback;

  uint64_t value = 0;
  for (; i < text.size(); ++i) {
    if (hex) {
      const int digit = HexDigit(text[i]);
      if (digit < 0) return fallback;
      value = value * 16 + static_cast<uint64_t>(digit);
      // Hexadecimal covers the whole 32-bit pattern: "$FFFFFFFF" is -1.
      if (value > 0xFFFFFFFFull) return fallback;
    } else {
      if (text[i] < '0' || text[i] > '9') return fallback;
      value = value * 10 + static_cast<uint64_t>(text[i] - '0');
      // Checked after each digit, so the 64-bit value cannot overflow on a long text. 2147483648
      // still passes here, because "-2147483648" needs it.
      if (value > 0x80000000ull) return fallback;
    }
  }
  if (hex) {
    const auto bits = static_cast<uint32_t>(value);
    // Unsigned negation wraps: "-$1" becomes 0xFFFFFFFF, which is -1.
    const uint32_t result = negative ? 0u - bits : bits;
    return static_cast<int32_t>(result);
  }
  // Without a minus sign, 2147483648 is one too large.
  if (!negative && value > 0x7FFFFFFFull) return fallback;
  return negative ? static_cast<int32_t>(-static_cast<int64_t>(value))
                  : static_cast<int32_t>(value);
}

}  // namespace tilpaxo
