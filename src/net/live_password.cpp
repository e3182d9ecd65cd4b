#include "net/live_password.h"

#include "common/defaults.h"
#include "net/password_match.h"

namespace tilpaxo {

std::optional<std::string> LivePasswordProblem(std::string_view password) {
  if (password.empty()) return "the password is empty";
  if (password == defaults::kPassword) {
    return "the password is the built-in one, which anyone can read in the program";
  }
  return std::nullopt;
}

bool LivePasswordAccepts(std::string_view given, std::string_view stations) {
  if (LivePasswordProblem(stations)) return false;
  return PasswordMatches(given, stations);
}

}  // namespace tilpaxo
