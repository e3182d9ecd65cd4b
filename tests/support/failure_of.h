#pragma once

#include <string>

#include "common/result.h"

namespace tilpaxo::testing {

// The failure's text, for comparing with an expected one; a success reads "(succeeded)", so the
// comparison fails plainly instead of reading a failure that is not there.
template <typename T>
std::string FailureOf(const Result<T>& result) {
  return result ? std::string("(succeeded)") : result.error();
}

}  // namespace tilpaxo::testing
