/*
 * Judges the station's own password before comparing a given one with it.
 */
#include "net/live_password.h"

#include "common/defaults.h"
#include "net/password_match.h"

namespace tilpaxo {

Result<> CheckLivePassword(std::string_view password) {
  if (password.empty()) return Failure("the password is empty");
  if (password == defaults::kPassword) {
    return Failure("the password is the built-in one, which anyone can read in the program");
  }
  return {};
}

bool LivePasswordAccepts(std::string_view given, std::string_view stations) {
  // Comes first, so that an empty station password is never matched by an empty given one.
  if (!CheckLivePassword(stations)) return false;
  return PasswordMatches(given, stations);
}

}  // namespace tilpaxo
