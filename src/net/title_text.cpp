#include "net/title_text.h"

namespace tilpaxo {

namespace {

constexpr size_t kTitleCut = 255;
constexpr size_t kExtensionLength = 4;
constexpr const char* kSeparators = "\\/";

template <typename KeepsByte>
std::string EncodeBytes(const std::string& text, KeepsByte keeps) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(text.size() * 3);
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (keeps(byte)) {
      encoded += c;
    } else {
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0x0F];
    }
  }
  return encoded;
}

}  // namespace

std::string TitleFromPath(const std::string& path) {
  // Step by step past the first separator, cutting at each step; a cut can drop later separators,
  // and what remains is what the next step works on.
  std::string title = path;
  do {
    const size_t separator = title.find_first_of(kSeparators);
    const size_t from = separator == std::string::npos ? 0 : separator + 1;
    title = title.substr(from, kTitleCut);
  } while (title.find_first_of(kSeparators) != std::string::npos);
  title.resize(title.size() < kExtensionLength ? 0 : title.size() - kExtensionLength);
  return title;
}

std::string PercentEncode(const std::string& text) {
  return EncodeBytes(text, [](unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  });
}

std::string EncodeQueryValue(const std::string& value) {
  return EncodeBytes(value, [](unsigned char c) {
    return c > ' ' && c != 127 && c != '#' && c != '%' && c != '&' && c != '+' && c != '=';
  });
}

}  // namespace tilpaxo
