#pragma once

#include <functional>
#include <string>

#include "toolkit/window_ops.h"

namespace tilpaxo {

// The locale's time of day ("%X"), e.g. "14:03:27".
std::string LocalTimeOfDay();

// Writes one log line: the time of day, one blank, the message. Every log line goes through it.
class Log {
 public:
  using TimeOfDay = std::function<std::string()>;

  explicit Log(WindowOps& ui, TimeOfDay timeOfDay = LocalTimeOfDay);

  void operator()(const std::string& message);

 private:
  WindowOps& ui_;
  TimeOfDay timeOfDay_;
};

}  // namespace tilpaxo
