#include "net/login_reply.h"

#include <gtest/gtest.h>

#include "net/reply_status.h"

#include <optional>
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
  const std::vector<std::string> reply = ReadLoginReply(std::ref(source));
  ASSERT_FALSE(reply.empty());
  EXPECT_EQ(reply.front(), GetParam().reply);
  // The first line, then every line read after it: the reply's own lines, cleaned.
  const size_t skipped = GetParam().taken - reply.size();
  for (size_t i = 0; i < reply.size(); ++i) {
    EXPECT_EQ(reply[i], CleanReplyLine(GetParam().lines[skipped + i]));
  }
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

struct RefusalCase {
  const char* name;
  std::vector<std::string> reply;
  bool refusal;
};

class LoginRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(LoginRefusalTest, KnowsTheRefusalsAndTakesEverythingElse) {
  EXPECT_EQ(IsLoginRefusal(GetParam().reply), GetParam().refusal);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, LoginRefusalTest,
    ::testing::Values(
        RefusalCase{"Ok2", {"OK2"}, false}, RefusalCase{"AnythingElse", {"Welcome, friend"}, false},
        RefusalCase{"InvalidPassword", {"invalid password"}, true},
        RefusalCase{"InvalidPasswordAnyCase", {"Error: INVALID Password!"}, true},
        RefusalCase{"InvalidPasswordInContinuation", {"250-hi", "250 invalid password"}, true},
        RefusalCase{"Icy401", {"ICY 401 Service Unavailable"}, true},
        RefusalCase{"Http400", {"HTTP/1.1 400 Bad Request"}, true},
        RefusalCase{"Http200", {"HTTP/1.0 200 OK"}, false},
        RefusalCase{"Icy399", {"ICY 399 odd"}, false},
        RefusalCase{"ErrorStatusOnlyCountsFirst", {"250-hi", "ICY 401 no"}, false}),
    [](const auto& param) { return std::string(param.param.name); });

struct StatusCase {
  const char* name;
  std::string line;
  std::optional<int> status;
};

class ReplyStatusTest : public ::testing::TestWithParam<StatusCase> {};

TEST_P(ReplyStatusTest, ReadsIcyAndHttpStatusLinesOnly) {
  EXPECT_EQ(ReplyStatus(GetParam().line), GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ReplyStatusTest,
    ::testing::Values(StatusCase{"Icy", "ICY 401 Service Unavailable", 401},
                      StatusCase{"IcyLowerCase", "icy 200 ok", 200},
                      StatusCase{"IcyCodeAlone", "ICY 404", 404},
                      StatusCase{"Http10", "HTTP/1.0 200 OK", 200},
                      StatusCase{"Http11TwoBlanks", "HTTP/1.1  503 Busy", 503},
                      StatusCase{"NoBlankAfterProtocol", "ICY401", std::nullopt},
                      StatusCase{"TwoDigits", "ICY 40", std::nullopt},
                      StatusCase{"FourDigits", "ICY 4011", std::nullopt},
                      StatusCase{"LetterInCode", "ICY 4x1", std::nullopt},
                      StatusCase{"Http2", "HTTP/2 500 x", std::nullopt},
                      StatusCase{"HttpMinorNotADigit", "HTTP/1.x 500", std::nullopt},
                      StatusCase{"Ok2", "OK2", std::nullopt},
                      StatusCase{"Empty", "", std::nullopt}),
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
