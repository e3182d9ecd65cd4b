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

// A name with a line break, or any other control character, stays inside its own line: nothing in
// a message can forge a line of the log.
TEST(LogTest, ControlCharactersInAMessageAreShownEscaped) {
  struct Case {
    std::string message;
    std::string line;
  };
  const Case cases[] = {
      {"/v/a\n18:00:00 live source on the air.nsv done",
       "t /v/a\\x0A18:00:00 live source on the air.nsv done"},
      {"a\rb\tc\x1B[2Jd\x7F", "t a\\x0Db\\x09c\\x1B[2Jd\\x7F"},
      {std::string("nul\0byte", 8), "t nul\\x00byte"},
      // Separators that some viewers break lines at, in UTF-8; other letters stay.
      {"a\u2028b\u2029c\u0085d", "t a\\xE2\\x80\\xA8b\\xE2\\x80\\xA9c\\xC2\\x85d"},
      {"\u00e9\u20ac C:\\clip.nsv", "t \u00e9\u20ac C:\\clip.nsv"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines;
    Log log([&](const std::string& line) { lines.push_back(line); }, [] { return "t"; });
    log(c.message);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], c.line);
    EXPECT_EQ(lines[0].find_first_of("\r\n"), std::string::npos);
  }
}

}  // namespace
}  // namespace tilpaxo
