#include "common/log.h"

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

Log::Log(WindowOps& ui, TimeOfDay timeOfDay) : ui_(ui), timeOfDay_(std::move(timeOfDay)) {}

void Log::operator()(const std::string& message) {
  ui_.AppendLogLine(timeOfDay_() + " " + message);
}

}  // namespace tilpaxo
