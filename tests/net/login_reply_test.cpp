#include "net/login_reply.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace tilpaxo {
namespace {

struct CleanCase {
  const char* name;
  std::string raw;
  std::string clean;
};

class CleanReplyLineTest : public ::testing::TestWithParam<CleanCase> {};

TEST_P(CleanReplyLineTest, StripsCrThenBlanksAndControls) {
  EXPECT_EQ(CleanReplyLine(GetParam().raw), GetParam().clean);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CleanReplyLineTest,
    ::testing::Values(CleanCase{"Plain", "OK2", "OK2"}, CleanCase{"TrailingCr", "OK2\r", "OK2"},
                      CleanCase{"BlanksAndTabs", " \t OK2 \t", "OK2"},
                      CleanCase{"ControlCharacters", "\x01\x1FOK2\x7F\x02", "OK2\x7F"},
                      CleanCase{"InnerBlanksKept", " a  b ", "a  b"},
                      CleanCase{"HighBytesKept", "\xE9t\xE9", "\xE9t\xE9"},
                      CleanCase{"OnlyCr", "\r", ""}, CleanCase{"OnlyBlanks", "  \r\r", ""},
                      CleanCase{"Empty", "", ""}),
    [](const auto& param) { return std::string(param.param.name); });

// Feeds the given lines and counts how many were taken; running out throws like a closed socket.
struct Lines {
  std::vector<std::string> lines;
  size_t taken = 0;
  std::string operator()() {
    if (taken == lines.size()) throw std::runtime_error("no more lines");
    return lines[taken++];
  }
};

struct ReplyCase {
  const char* name;
  std::vector<std::string> lines;
  std::string reply;
  size_t taken;
};

class ReadLoginReplyTest : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ReadLoginReplyTest, TakesTheReplyAndItsContinuation) {
  Lines source{GetParam().lines};
  EXPECT_EQ(ReadLoginReply(std::ref(source)), GetParam().reply);
  EXPECT_EQ(source.taken, GetParam().taken);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ReadLoginReplyTest,
    ::testing::Values(
        ReplyCase{"SingleLine", {"OK2\r", "icy-caps:11\r", "\r"}, "OK2", 1},
        ReplyCase{"RefusalCounts", {"invalid password"}, "invalid password", 1},
        ReplyCase{"EmptyLinesSkipped", {"", "\r", " \t", "OK2", "more"}, "OK2", 4},
        ReplyCase{"MultiLine", {"250-one", "250-two", "250 end", "after"}, "250-one", 3},
        ReplyCase{"MultiLineEndIgnoresCase", {"abc-x", "ABC done", "after"}, "abc-x", 2},
        ReplyCase{"MultiLineEndsOnShortLine", {"abc-x", "more", "ab", "after"}, "abc-x", 3},
        ReplyCase{"MultiLineEndsOnEmptyLine", {"abc-x", "", "after"}, "abc-x", 2},
        ReplyCase{"MultiLineEndNeedsTheBlank", {"250-a", "250-b", "250x", "250 z"}, "250-a", 4},
        ReplyCase{"MultiLineOtherCodeGoesOn", {"250-a", "251 b", "250 c"}, "250-a", 3},
        ReplyCase{"MultiLineEndAfterTrimming", {"250-a", "  250 c  \r"}, "250-a", 2},
        ReplyCase{"DashOnlyAsFourthCharacter", {"25-a", "25 b"}, "25-a", 1},
        ReplyCase{"FourCharactersWithDash", {"abc-", "abc "}, "abc-", 2},
        ReplyCase{"ThreeCharactersNoContinuation", {"ab-", "x"}, "ab-", 1}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(ReadLoginReply, FailsWhenTheLinesEndBeforeTheReplyIsComplete) {
  for (const std::vector<std::string>& lines :
       {std::vector<std::string>{}, {"", "\r"}, {"250-a", "250-b"}}) {
    Lines source{lines};
    EXPECT_THROW(ReadLoginReply(std::ref(source)), std::runtime_error);
  }
}

}  // namespace
}  // namespace tilpaxo
