/*
 * Table tests for two helpers that settle how an error message ends: one may add a full stop, the
 * other strips what trails.
 */
#include "common/error_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace tilpaxo {
namespace {

// The last byte decides: "1" (0x31) is above "." (0x2E) and gets a stop, ")" (0x29) is below and
// gets none. Empty text has no last byte and stays empty.
TEST(ErrorBoxText, AddsAFullStopOnlyAfterCharactersThatSortAfterIt) {
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"File not found", "File not found."},
      {"I/O error 21", "I/O error 21."},
      {"Disk full.", "Disk full."},
      {"I knew it!!!", "I knew it!!!"},
      {"(see log)", "(see log)"},
      {"dash-", "dash-"},   // "-" comes before "."
      {"path/", "path/."},  // "/" is the first character after "."
      {"quote\"", "quote\""},
      {"tilde~", "tilde~."},
      {"caf\xC3\xA9", "caf\xC3\xA9."},  // bytes above 127 count as after "."
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorBoxText(c.text), c.shown) << c.text;
}

// Trailing characters go in any mix, so " . \n" ends up empty, while the stop inside "v1.2" stays.
TEST(TrimmedReason, DropsTrailingBlanksLineBreaksAndFullStops) {
  const struct {
    std::string reason;
    std::string trimmed;
  } cases[] = {
      {"Access denied. \r\n", "Access denied"},
      {"Disk full...", "Disk full"},
      {"Bad name\t", "Bad name"},
      {"v1.2 failed", "v1.2 failed"},
      {" . \n", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(TrimmedReason(c.reason), c.trimmed) << c.reason;
  EXPECT_EQ(SystemErrorReason(ENOENT), "No such file or directory");
}

}  // namespace
}  // namespace tilpaxo
