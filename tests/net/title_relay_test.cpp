#include "net/title_relay.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "net/password_match.h"
#include "net/title_text.h"

namespace tilpaxo {
namespace {

constexpr std::string_view kPassword = "s3cret";
// Every byte that SendTitle escapes in a password, and a few it keeps.
const std::string kAwkward = "p&w d%+#=\t\x7F\xEBx";

// Joined by appending: GCC 12 at -O3 warns falsely on "literal" + std::string.
std::string Cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (const std::string_view part : parts) out.append(part);
  return out;
}

// A title request as SendTitle writes it, both lines.
std::string Request(std::string_view pass, std::string_view title) {
  return Cat({"GET /admin.cgi?pass=", pass, "&mode=updinfo&song=", title,
              " HTTP/1.0\r\nUser-Agent:Tilpaxo(Mozilla)\r\n\r\n"});
}

// `text` followed by blanks up to `size` bytes.
std::string PaddedTo(std::string text, size_t size) {
  text.resize(size, ' ');
  return text;
}

// Filler first, so that the request's song marker ends at byte `markerEnd` of the block.
std::string MarkerEndingAt(size_t markerEnd, std::string_view title) {
  const std::string head = Cat({"GET /admin.cgi?pass=", kPassword, "&mode=updinfo&song="});
  return Cat({std::string(markerEnd - head.size(), 'x'), head, title, " HTTP/1.0\r\n\r\n"});
}

struct RelayCase {
  const char* name;
  std::string block;
  std::optional<std::string> title;  // nullopt: dropped
  std::string password = std::string(kPassword);
};

void PrintTo(const RelayCase& relayCase, std::ostream* out) {
  *out << relayCase.name;
}

class RelayedTitleTest : public ::testing::TestWithParam<RelayCase> {};

TEST_P(RelayedTitleTest, PassesOnOnlyWhatQualifies) {
  EXPECT_EQ(RelayedTitle(GetParam().block, GetParam().password), GetParam().title);
}

const std::string kLongTitle(1100, 'L');

INSTANTIATE_TEST_SUITE_P(
    Blocks, RelayedTitleTest,
    ::testing::Values(
        // The form SendTitle writes goes on unchanged.
        RelayCase{"SendTitleForm", Request(kPassword, "My%20clip"), "My%20clip"},
        RelayCase{"RequestLineAlone", "GET /admin.cgi?pass=s3cret&mode=updinfo&song=abc HTTP/1.0",
                  "abc"},
        // Block sizes. Nothing under 26 bytes can hold "?pass=" with a password and the marker,
        // so the lower bound shows only through the shortest block that qualifies.
        RelayCase{"ShortestRelayable", "?pass=s&mode=updinfo&song=", "", "s"},
        RelayCase{"Exactly2048", PaddedTo(Request(kPassword, "abc"), 2048), "abc"},
        RelayCase{"Over2048", PaddedTo(Request(kPassword, "abc"), 2049), std::nullopt},
        // Only the first 1024 bytes are examined.
        RelayCase{"MarkerEndsAtByte1024", MarkerEndingAt(1024, "abc"), ""},
        RelayCase{"MarkerCrossesByte1024", MarkerEndingAt(1025, "abc"), std::nullopt},
        RelayCase{"EndMarkerPastByte1024", Request(kPassword, kLongTitle), ""},
        // The title's end.
        RelayCase{"NoEndMarker", "GET /admin.cgi?pass=s3cret&mode=updinfo&song=abc HTTP/1.1\r\n",
                  ""},
        RelayCase{"EndMarkerBeforeSongMarker",
                  "GET / HTTP/1.0?pass=s3cret&mode=updinfo&song=abc HTTP/1.0", ""},
        RelayCase{"FirstSongMarkerCounts",
                  "?pass=s3cret&mode=updinfo&song=a&mode=updinfo&song=b HTTP/1.0",
                  "a%26mode%3Dupdinfo%26song%3Db"},
        RelayCase{"NoSongMarker", "GET /admin.cgi?pass=s3cret&mode=updinfo&title=abc HTTP/1.0",
                  std::nullopt},
        // Encoding: escapes stay, everything else outside the kept set is escaped.
        RelayCase{"AlreadyEncoded", Request(kPassword, "a%2Fb%c3%A9+c"), "a%2Fb%c3%A9+c"},
        RelayCase{"RawBlankAndAmpersand", Request(kPassword, "a b&c"), "a%20b%26c"},
        RelayCase{"KeptAndEscapedBytes", Request(kPassword, "Az09-._~#?=\r\n\xEB"),
                  "Az09-._~%23%3F%3D%0D%0A%EB"},
        RelayCase{"BrokenEscapes", Request(kPassword, "%zz%4g%4"), "%25zz%254g%254"},
        // The password: the pass parameter before the song marker, exactly.
        RelayCase{"WrongPassword", Request("secret", "abc"), std::nullopt},
        RelayCase{"PasswordIsPrefixOfPass", Request("s3cret1", "abc"), std::nullopt},
        RelayCase{"PassIsPrefixOfPassword", Request("s3cre", "abc"), std::nullopt},
        RelayCase{"PasswordOnlyInTitle", Request("guess", "s3cret"), std::nullopt},
        RelayCase{"PassParameterInTitle", Request("guess", "x&pass=s3cret"), std::nullopt},
        RelayCase{"PassAfterSongMarker", "GET /admin.cgi?mode=updinfo&song=x&pass=s3cret HTTP/1.0",
                  std::nullopt},
        RelayCase{"NoPassParameter", "GET /admin.cgi?bypass=s3cret&mode=updinfo&song=abc HTTP/1.0",
                  std::nullopt},
        RelayCase{"FirstPassParameterCounts",
                  "GET /admin.cgi?pass=guess&pass=s3cret&mode=updinfo&song=abc HTTP/1.0",
                  std::nullopt},
        RelayCase{"PassAfterOtherParameter",
                  "GET /admin.cgi?x=1&pass=s3cret&mode=updinfo&song=abc HTTP/1.0", "abc"},
        RelayCase{"EmptyPasswordAcceptsNothing", Request("", "abc"), std::nullopt, ""},
        // A password with bytes that change a query arrives escaped and is compared decoded.
        RelayCase{"EscapedPassword", Request("p%26w%20d%25", "abc"), "abc", "p&w d%"},
        RelayCase{"UnescapedAmpersandInPassword", Request("p&w d", "abc"), std::nullopt, "p&w d"},
        // The password exactly as SendTitle writes it.
        RelayCase{"SendTitlePassword", Request(EncodeQueryValue(kAwkward), "abc"), "abc", kAwkward},
        RelayCase{"PasswordWithNul", Request("a%00b", "abc"), "abc", std::string("a\0b", 3)},
        RelayCase{"PasswordNotCutAtNul", Request("a%00c", "abc"), std::nullopt,
                  std::string("a\0b", 3)}),
    [](const auto& param) { return std::string(param.param.name); });

struct MatchCase {
  const char* name;
  std::string given;
  std::string expected;
  bool matches;
};

class PasswordMatchesTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(PasswordMatchesTest, ComparesEveryByte) {
  EXPECT_EQ(PasswordMatches(GetParam().given, GetParam().expected), GetParam().matches);
}

INSTANTIATE_TEST_SUITE_P(Pairs, PasswordMatchesTest,
                         ::testing::Values(MatchCase{"Equal", "s3cret", "s3cret", true},
                                           MatchCase{"BothEmpty", "", "", true},
                                           MatchCase{"FirstByteDiffers", "x3cret", "s3cret", false},
                                           MatchCase{"LastByteDiffers", "s3crex", "s3cret", false},
                                           MatchCase{"GivenShorter", "s3cre", "s3cret", false},
                                           MatchCase{"GivenLonger", "s3cret!", "s3cret", false},
                                           MatchCase{"GivenEmpty", "", "s3cret", false},
                                           MatchCase{"ExpectedEmpty", "s3cret", "", false},
                                           MatchCase{"HighBit", "\xEB", "\x6B", false},
                                           MatchCase{"AfterNul", std::string("a\0b", 3),
                                                     std::string("a\0c", 3), false}),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace tilpaxo
