#include "net/password_match.h"

#include <cstddef>

namespace tilpaxo {

bool PasswordMatches(std::string_view given, std::string_view expected) {
  // Every byte of `expected` is looked at whatever `given` holds; differences are gathered with
  // OR, so no early exit and no branch depends on the bytes compared.
  volatile unsigned char difference = given.size() == expected.size() ? 0 : 1;
  for (size_t i = 0; i < expected.size(); ++i) {
    const unsigned char mine = static_cast<unsigned char>(expected[i]);
    const unsigned char theirs = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
    difference = static_cast<unsigned char>(difference | (mine ^ theirs));
  }
  return difference == 0;
}

}  // namespace tilpaxo
