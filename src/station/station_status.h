#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tilpaxo {

// What a status bar shows of a station, read from the engine and the watchdog, never from the
// log's texts.
enum class StationState {
  Stopped,
  Connecting,
  OnTheAir,
  LiveOnTheAir,
  ConnectionLost,
  Reconnecting
};

struct StationStatus {
  StationState state = StationState::Stopped;
  uint64_t frames = 0;       // frames written since the run started
  uint64_t bytes = 0;        // their bytes
  uint32_t frameTimeUs = 0;  // the run's frame duration
  int64_t behindMs = 0;      // how late the next frame is against the schedule; 0 when on time
  uint32_t reconnects = 0;   // logins of the watchdog since the program started
  uint32_t logins = 0;       // successful logins, of a start or the watchdog, since then
  // Where the open file stands: its frames sent so far, its bytes read so far and its size. The
  // length is estimated from these; no file is open while `fileOpen` is false.
  bool fileOpen = false;
  uint64_t fileFrames = 0;
  uint64_t fileBytesRead = 0;
  uint64_t fileSize = 0;
};

// The status bar's texts. The bit rate is measured between two readings, so it needs the time of
// each (a monotonic clock in milliseconds).
class StatusReadout {
 public:
  struct Texts {
    std::string state;
    std::string progress;  // frames and stream time
    std::string position;  // the open file's position and length, "0:12 / 0:30"; empty without one
    std::string bitRate;
    std::string behind;
    std::string reconnects;
  };

  Texts Update(const StationStatus& status, int64_t nowMs);

  // The reason of the latest failure or skipped file, `status` being the station's when it came.
  // It stands until the station next logs in (a start or the watchdog): a failure from before a
  // good login, such as a title that the server refused while it had no source yet, is over by
  // then. Empty clears it.
  void SetReason(std::string reason, const StationStatus& status);
  const std::string& Reason() const { return reason_; }

 private:
  std::optional<StationStatus> last_;
  int64_t lastMs_ = 0;
  std::string bitRate_ = "0 kbit/s";
  std::string reason_;
  uint32_t reasonLogins_ = 0;
};

// How long after a reading of `status` the next one comes, in milliseconds: about once a second,
// never sooner than half a second, and timed so that neither the stream time nor the open file's
// position is near the turn of a second then. Each clock so moves on by exactly one second from
// one reading to the next, instead of standing still or skipping one when a reading falls on a
// turn and the ticks' jitter decides which side it lands.
int64_t NextStatusReadingMs(const StationStatus& status);

std::string StateText(StationState state);
// "h:mm:ss" of a stream time in microseconds.
std::string StreamTimeText(uint64_t microseconds);
// "m:ss", or "h:mm:ss" from an hour on, of a time in microseconds.
std::string ClockText(uint64_t microseconds);
// "position / length" of the open file. The length is the position scaled by the file's size over
// the bytes read so far: exact for frames of one size, and closer the further the file has gone.
std::string FilePositionText(const StationStatus& status);

}  // namespace tilpaxo
