#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace tilpaxo {

// Texts cross between the core's bytes and the widgets here, and only here. Valid UTF-8 shows as
// its characters; every other byte b (0x80 to 0xFF) is kept as the private-use character U+F700+b
// (U+F780 to U+F7FF), so that a password, a header line or a file name in another encoding comes
// back byte for byte, whatever it looks like on the screen. Valid UTF-8 for one of those 128
// characters is kept the same way, byte by byte, so the mapping stays exact both ways.
QString TextFromBytes(std::string_view bytes);
std::string BytesFromText(const QString& text);

}  // namespace tilpaxo
