/*
 * Turns bytes into text and back so that every byte string survives the round trip. TextFromBytes
 * decodes one UTF-8 sequence at a time and maps what it cannot decode into the kept range;
 * BytesFromText turns that range back into single bytes and encodes the rest. Both directions must
 * agree on kKeptByteBase and its two limits.
 */
#include "gui/local_text.h"

namespace tilpaxo {

namespace {

constexpr char32_t kKeptByteBase = 0xF700;
constexpr char32_t kFirstKept = kKeptByteBase + 0x80;
constexpr char32_t kLastKept = kKeptByteBase + 0xFF;

bool IsContinuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// The length of the valid UTF-8 sequence at `at` and its code point, or 0 when the byte there
// starts none (an overlong form, a surrogate, past U+10FFFF, cut short).
size_t DecodeOne(std::string_view bytes, size_t at, char32_t& codePoint) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[at + i]); };
  const unsigned char lead = byte(0);
  size_t length = 0;
  // These limits apply to the second byte alone and are narrowed for four lead bytes. After 0xE0
  // it must be 0xA0 or more, else the form is overlong; after 0xED at most 0x9F, which ends at
  // U+D7FF, just below the surrogates.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    codePoint = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    codePoint = lead & 0x0Fu;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    codePoint = lead & 0x07u;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // This has to come before byte(1) is read, which may lie past the end.
  if (at + length > bytes.size()) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (size_t i = 1; i < length; ++i) {
    if (!IsContinuation(byte(i))) return 0;
    codePoint = (codePoint << 6) | (byte(i) & 0x3Fu);
  }
  return length;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

QString TextFromBytes(std::string_view bytes) {
  std::u32string codePoints;
  codePoints.reserve(bytes.size());
  size_t at = 0;
  while (at < bytes.size()) {
    char32_t c = 0;
    const size_t length = DecodeOne(bytes, at, c);
    // U+F780 itself arrives as EF 9E 80 and becomes U+F7EF, U+F79E, U+F780. Passed through as one
    // character it would come back as the single byte 0x80.
    if (length == 0 || (c >= kFirstKept && c <= kLastKept)) {
      // This byte alone; a kept character's own bytes go one by one too.
      const size_t count = length == 0 ? 1 : length;
      for (size_t i = 0; i < count; ++i) {
        codePoints.push_back(kKeptByteBase + static_cast<unsigned char>(bytes[at + i]));
      }
      at += count;
      continue;
    }
    codePoints.push_back(c);
    at += length;
  }
  return QString::fromUcs4(codePoints.data(), static_cast<qsizetype>(codePoints.size()));
}

std::string BytesFromText(const QString& text) {
  std::string out;
  // A first guess only: a UTF-16 unit can need up to three bytes, and the string grows as it must.
  out.reserve(static_cast<size_t>(text.size()));
  const qsizetype size = text.size();
  for (qsizetype i = 0; i < size; ++i) {
    const QChar unit = text[i];
    char32_t c = unit.unicode();
    if (unit.isHighSurrogate() && i + 1 < size && text[i + 1].isLowSurrogate()) {
      c = QChar::surrogateToUcs4(unit, text[i + 1]);
      ++i;
    } else if (unit.isSurrogate()) {
      c = 0xFFFD;  // a lone half of a pair has no bytes of its own
    }
    if (c >= kFirstKept && c <= kLastKept) {
      // U+F7E9 gives the byte 0xE9 again, while a real U+00E9 goes through AppendUtf8 as C3 A9.
      out.push_back(static_cast<char>(c - kKeptByteBase));
    } else {
      AppendUtf8(out, c);
    }
  }
  return out;
}

}  // namespace tilpaxo
