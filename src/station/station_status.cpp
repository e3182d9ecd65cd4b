#include "station/station_status.h"

#include <cstdio>
#include <utility>

namespace tilpaxo {

std::string StateText(StationState state) {
  switch (state) {
    case StationState::Stopped:
      return "Stopped";
    case StationState::Connecting:
      return "Connecting...";
    case StationState::OnTheAir:
      return "On the air";
    case StationState::LiveOnTheAir:
      return "Live source on the air";
    case StationState::ConnectionLost:
      return "Connection lost";
    case StationState::Reconnecting:
      return "Reconnecting...";
  }
  return {};
}

std::string StreamTimeText(uint64_t microseconds) {
  const uint64_t seconds = microseconds / 1000000u;
  char text[32];
  std::snprintf(text, sizeof text, "%llu:%02u:%02u",
                static_cast<unsigned long long>(seconds / 3600u),
                static_cast<unsigned>(seconds / 60u % 60u), static_cast<unsigned>(seconds % 60u));
  return text;
}

std::string ClockText(uint64_t microseconds) {
  const uint64_t seconds = microseconds / 1000000u;
  char text[32];
  if (seconds < 3600u) {
    std::snprintf(text, sizeof text, "%u:%02u", static_cast<unsigned>(seconds / 60u),
                  static_cast<unsigned>(seconds % 60u));
    return text;
  }
  return StreamTimeText(microseconds);
}

std::string FilePositionText(const StationStatus& status) {
  if (!status.fileOpen) return {};
  const uint64_t positionUs = status.fileFrames * status.frameTimeUs;
  uint64_t lengthUs = positionUs;
  if (status.fileBytesRead > 0 && status.fileSize > status.fileBytesRead) {
    // In long double: a 2 GiB file's size times its microseconds would pass 64 bits.
    lengthUs = static_cast<uint64_t>(static_cast<long double>(positionUs) *
                                     static_cast<long double>(status.fileSize) /
                                     static_cast<long double>(status.fileBytesRead));
  }
  return ClockText(positionUs) + " / " + ClockText(lengthUs);
}

int64_t NextStatusReadingMs(const StationStatus& status) {
  constexpr uint64_t kSecondUs = 1000000;
  const bool streaming =
      status.state == StationState::OnTheAir || status.state == StationState::LiveOnTheAir;
  if (!streaming || status.frameTimeUs == 0) return kSecondUs / 1000;
  // Where within its second each clock stands now. Both move on with the frames, so the file's
  // turn of a second is at a fixed place within the stream's second.
  const uint64_t streamUs = status.frames * status.frameTimeUs % kSecondUs;
  uint64_t aim = kSecondUs / 2;  // halfway between two turns of the stream time
  if (status.fileOpen) {
    const uint64_t fileUs = status.fileFrames * status.frameTimeUs % kSecondUs;
    // The stream time's place when the file's position turns: the two turns split the second
    // into two spans; aim at the middle of the longer.
    const uint64_t fileTurn = (streamUs + kSecondUs - fileUs) % kSecondUs;
    aim = fileTurn >= kSecondUs - fileTurn ? fileTurn / 2 : (fileTurn + kSecondUs) / 2;
  }
  uint64_t waitUs = (aim + kSecondUs - streamUs) % kSecondUs;
  if (waitUs < kSecondUs / 2) waitUs += kSecondUs;
  return static_cast<int64_t>(waitUs / 1000);
}

void StatusReadout::SetReason(std::string reason, const StationStatus& status) {
  reason_ = std::move(reason);
  reasonLogins_ = status.logins;
}

StatusReadout::Texts StatusReadout::Update(const StationStatus& status, int64_t nowMs) {
  if (status.logins != reasonLogins_) reason_.clear();
  if (status.state != StationState::OnTheAir && status.state != StationState::LiveOnTheAir) {
    bitRate_ = "0 kbit/s";
  } else if (last_ && status.bytes >= last_->bytes && nowMs > lastMs_) {
    // bytes per millisecond times 8 is kbit/s.
    const uint64_t kbps =
        (status.bytes - last_->bytes) * 8u / static_cast<uint64_t>(nowMs - lastMs_);
    bitRate_ = std::to_string(kbps) + " kbit/s";
  }
  last_ = status;
  lastMs_ = nowMs;

  Texts texts;
  texts.state = StateText(status.state);
  texts.progress = std::to_string(status.frames) + " frames, " +
                   StreamTimeText(status.frames * status.frameTimeUs);
  texts.position = FilePositionText(status);
  texts.bitRate = bitRate_;
  texts.behind = "behind " + std::to_string(status.behindMs > 0 ? status.behindMs : 0) + " ms";
  texts.reconnects = std::to_string(status.reconnects) + " reconnects";
  return texts;
}

}  // namespace tilpaxo
