#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "common/log.h"
#include "common/tick_clock.h"

namespace tilpaxo {

// What the two live ports share against strangers: after wrong passwords, an address is heard only
// a few times a minute, and the lines about connections turned away before they logged in are
// summarised, so that guessing stays slow and a flood cannot push the station's own lines out of
// the log.
class LiveDoor {
 public:
  static constexpr uint32_t kMinuteMs = 60000;
  // Wrong passwords from one address within a minute after which its connections are closed
  // unheard until the minute is over.
  static constexpr uint32_t kWrongPerMinute = 3;
  // Addresses remembered at once; an address that has gone quiet for a minute is forgotten.
  static constexpr size_t kMaxAddresses = 4096;

  LiveDoor(Log& log, TickClock& clock);
  LiveDoor(const LiveDoor&) = delete;
  LiveDoor& operator=(const LiveDoor&) = delete;

  // Whether a connection from `address` (IPv4, host order) is to be heard.
  bool MayHear(uint32_t address);
  // A login or a title request from `address` carried a wrong password.
  void WrongPassword(uint32_t address);

  // A connection turned away before it proved the password. The first line of a minute is logged
  // at once; later ones are counted and summarised when the minute is over.
  void Refused(const std::string& message);
  // About once a second: writes the summary of a minute that is over.
  void CheckSummary();

  // "a.b.c.d"
  static std::string AddressText(uint32_t address);

 private:
  struct Guesses {
    uint32_t since = 0;  // the first wrong password of the minute
    uint32_t wrong = 0;
  };

  void Forget(uint32_t now);

  Log& log_;
  TickClock& clock_;
  std::unordered_map<uint32_t, Guesses> guesses_;
  bool minuteOpen_ = false;
  uint32_t minuteSince_ = 0;  // the last line logged
  uint64_t unlogged_ = 0;     // refusals of the minute not logged yet
  std::string latest_;
};

}  // namespace tilpaxo
