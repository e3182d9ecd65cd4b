#pragma once

#include <cstdint>
#include <string_view>

namespace tilpaxo {

// Reads a whole text as a signed 32-bit integer: leading blanks, one optional sign, then decimal
// digits or hexadecimal digits after "$", "x", "X", "0x" or "0X". Anything else anywhere (a
// trailing blank included), an empty text, or a value out of range gives `fallback`.
int32_t IntFromText(std::string_view text, int32_t fallback);

}  // namespace tilpaxo
