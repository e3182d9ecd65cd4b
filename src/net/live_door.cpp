/*
 * Applies two limits over time. A table counts wrong passwords per address, filled by
 * WrongPassword and consulted by MayHear; refused connections get one log line at once, and the
 * rest are counted until CheckSummary writes them as one line.
 */
#include "net/live_door.h"

#include <arpa/inet.h>

namespace tilpaxo {

LiveDoor::LiveDoor(Log& log, TickClock& clock) : log_(log), clock_(clock) {}

bool LiveDoor::MayHear(uint32_t address) {
  const uint32_t now = clock_.TickCount();
  const auto found = guesses_.find(address);
  if (found == guesses_.end()) return true;
  // Unsigned subtraction stays right when the tick counter wraps: since 0xFFFFFF00 and now 0x100
  // give 512 ms.
  if (now - found->second.since >= kMinuteMs) {
    guesses_.erase(found);
    return true;
  }
  return found->second.wrong < kWrongPerMinute;
}

void LiveDoor::WrongPassword(uint32_t address) {
  const uint32_t now = clock_.TickCount();
  auto found = guesses_.find(address);
  if (found != guesses_.end() && now - found->second.since >= kMinuteMs) {
    guesses_.erase(found);
    found = guesses_.end();
  }
  if (found == guesses_.end()) {
    if (guesses_.size() >= kMaxAddresses) Forget(now);
    // Still full of addresses that guess right now: the oldest is dropped, so the table stays
    // small whatever the number of addresses.
    if (guesses_.size() >= kMaxAddresses) {
      auto oldest = guesses_.begin();
      for (auto it = guesses_.begin(); it != guesses_.end(); ++it) {
        // Ages are compared, not the tick values themselves, which would sort wrongly after a
        // wrap.
        if (now - it->second.since > now - oldest->second.since) oldest = it;
      }
      guesses_.erase(oldest);
    }
    found = guesses_.emplace(address, Guesses{now, 0}).first;
  }
  // The start time stays that of the first wrong password, so after three of them the address is
  // shut out until 60 s from the first, not from the last.
  ++found->second.wrong;
}

void LiveDoor::Forget(uint32_t now) {
  for (auto it = guesses_.begin(); it != guesses_.end();) {
    if (now - it->second.since >= kMinuteMs) {
      it = guesses_.erase(it);
    } else {
      ++it;
    }
  }
}

void LiveDoor::Refused(const std::string& message) {
  const uint32_t now = clock_.TickCount();
  // Settles a minute that has run out first. If it had nothing unlogged, this message is logged at
  // once; otherwise the summary goes out and this message counts towards the next one.
  CheckSummary();
  if (!minuteOpen_) {
    minuteOpen_ = true;
    minuteSince_ = now;
    log_(message);
    return;
  }
  ++unlogged_;
  latest_ = message;
}

void LiveDoor::CheckSummary() {
  const uint32_t now = clock_.TickCount();
  if (!minuteOpen_ || now - minuteSince_ < kMinuteMs) return;
  if (unlogged_ == 0) {
    minuteOpen_ = false;
    return;
  }
  log_(std::to_string(unlogged_) + " more connection" + (unlogged_ == 1 ? "" : "s") +
       " to the live ports turned away in the last minute; the latest: " + latest_);
  // The summary is this minute's line.
  minuteSince_ = now;
  unlogged_ = 0;
  latest_.clear();
}

std::string LiveDoor::AddressText(uint32_t address) {
  in_addr raw{};
  raw.s_addr = htonl(address);
  char text[INET_ADDRSTRLEN] = {};
  if (::inet_ntop(AF_INET, &raw, text, sizeof text) == nullptr) return "?";
  return text;
}

}  // namespace tilpaxo
