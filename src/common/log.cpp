#include "common/log.h"

#include "common/escape_controls.h"

#include <ctime>
#include <utility>

namespace tilpaxo {

std::string LocalTimeOfDay() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[64];
  const size_t length = std::strftime(text, sizeof text, "%X", &local);
  return std::string(text, length);
}

Log::Log(LineSink sink, TimeOfDay timeOfDay)
    : sink_(std::move(sink)), timeOfDay_(std::move(timeOfDay)) {}

void Log::operator()(const std::string& message) {
  // One line whatever the message holds: a name in it cannot make a line of its own.
  sink_(timeOfDay_() + " " + EscapeControls(message));
}

}  // namespace tilpaxo
