#include "common/log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tilpaxo {
namespace {

// Each message becomes one line: the time of day when it is written, one blank, the message as
// given (an empty one included).
TEST(LogTest, WritesOneStampedLinePerMessageToItsSink) {
  std::vector<std::string> lines;
  int clockReads = 0;
  Log log([&](const std::string& line) { lines.push_back(line); },
          [&] { return std::to_string(++clockReads) + ":00"; });

  log("headers sent");
  log("");
  log("  two  blanks ");
  EXPECT_EQ(lines, (std::vector<std::string>{"1:00 headers sent", "2:00 ", "3:00   two  blanks "}));
}

}  // namespace
}  // namespace tilpaxo
