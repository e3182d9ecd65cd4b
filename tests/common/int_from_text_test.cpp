/*
 * Runs IntFromText over a table of texts with 77 as the fallback, a number no valid row expects,
 * so a refused text can't pass for a parsed one.
 */
#include "common/int_from_text.h"

#include <gtest/gtest.h>

namespace tilpaxo {
namespace {

struct Case {
  const char* text;
  int32_t expected;
};

TEST(IntFromText, ReadsNumbersAndFallsBackOnAnythingElse) {
  // Hex may fill all 32 bits, so "$FFFFFFFF" reads as -1, while decimal 2147483648 is one past
  // INT32_MAX and falls back. Leading blanks are skipped, a leading tab is not.
  const Case cases[] = {
      {"8000", 8000},
      {"  8000", 8000},
      {"+12", 12},
      {"-12", -12},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"$1F", 31},
      {"x1f", 31},
      {"X10", 16},
      {"0x10", 16},
      {"0X10", 16},
      {"-$10", -16},
      {"$FFFFFFFF", -1},
      {"007", 7},
      // Everything below gives the fallback, 77.
      {"", 77},
      {"   ", 77},
      {"8000 ", 77},
      {"80a0", 77},
      {"2147483648", 77},
      {"-2147483649", 77},
      {"99999999999999999999", 77},
      {"$", 77},
      {"0x", 77},
      {"$100000000", 77},
      {"+-1", 77},
      {"1.5", 77},
      {"\t", 77},
      {"\t5", 77},
      {" \t5", 77},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IntFromText(c.text, 77), c.expected) << '"' << c.text << '"';
  }
}

}  // namespace
}  // namespace tilpaxo
