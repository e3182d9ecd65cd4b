/*
 * Compares the end of a name with the two playlist extensions, lowering only ASCII letters.
 */
#include "common/playlist_extension.h"

#include <cstddef>

namespace tilpaxo {

bool HasPlaylistExtension(std::string_view name) {
  const auto endsWith = [name](std::string_view extension) {
    if (name.size() < extension.size()) return false;
    for (size_t i = 0; i < extension.size(); ++i) {
      const char c = name[name.size() - extension.size() + i];
      // Only the name's side is lowered, so the extensions passed in must be in lower case.
      if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != extension[i]) {
        return false;
      }
    }
    return true;
  };
  return endsWith(".m3u") || endsWith(".txt");
}

}  // namespace tilpaxo
