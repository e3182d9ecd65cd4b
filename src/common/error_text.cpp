/*
 * Shapes error texts so that a reason can sit inside a sentence and the box still ends it
 * properly.
 */
#include "common/error_text.h"

#include <cstring>

namespace tilpaxo {

std::string ErrorBoxText(std::string text) {
  // Compared unsigned, so a text ending in a UTF-8 letter (bytes from 0x80) gets its full stop
  // too.
  if (!text.empty() && static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.')) {
    text.push_back('.');
  }
  return text;
}

std::string TrimmedReason(std::string reason) {
  while (!reason.empty() &&
         (reason.back() == ' ' || reason.back() == '\t' || reason.back() == '\r' ||
          reason.back() == '\n' || reason.back() == '.')) {
    reason.pop_back();
  }
  return reason;
}

std::string SystemErrorReason(int errorNumber) {
  return TrimmedReason(std::strerror(errorNumber));
}

}  // namespace tilpaxo
