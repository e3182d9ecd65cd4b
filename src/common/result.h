#pragma once

#include <string>
#include <utility>

#include <tl/expected.hpp>

namespace tilpaxo {

// What can fail outside the sockets and nsvmux: the value, or one line saying why, worded for
// the operator (an error box, standard error or the log shows it as it stands).
template <typename T = void>
using Result = tl::expected<T, std::string>;

// The failure of any Result: `return Failure("cannot read " + path);`.
inline tl::unexpected<std::string> Failure(std::string why) {
  return tl::unexpected<std::string>(std::move(why));
}

}  // namespace tilpaxo
