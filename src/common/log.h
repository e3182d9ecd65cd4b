#pragma once

#include <functional>
#include <string>

namespace tilpaxo {

// The locale's time of day ("%X"), e.g. "14:03:27".
std::string LocalTimeOfDay();

// Writes one log line: the time of day, one blank, the message with its control characters shown
// escaped (EscapeControls). Every log line goes through it, to
// wherever the front end shows its log (the window's log pane, or standard error).
class Log {
 public:
  using LineSink = std::function<void(const std::string&)>;
  using TimeOfDay = std::function<std::string()>;

  explicit Log(LineSink sink, TimeOfDay timeOfDay = LocalTimeOfDay);

  void operator()(const std::string& message);

 private:
  LineSink sink_;
  TimeOfDay timeOfDay_;
};

}  // namespace tilpaxo
