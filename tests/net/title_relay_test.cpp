/*
 * Checks how a title request is gathered, judged and matched against the password. RelayRequest
 * collects bytes until the empty line that ends the head; JudgeRelayRequest looks at the first
 * line alone and returns either the encoded title or the reason for dropping it; PasswordMatches
 * compares two byte strings. The gathered bytes are not handed to the judge here: each step has
 * its own table of cases.
 */
#include "net/title_relay.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "common/defaults.h"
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

// Filler first, so that the request's song marker ends at byte `markerEnd` of the request.
std::string MarkerEndingAt(size_t markerEnd, std::string_view title) {
  const std::string head = Cat({"GET /admin.cgi?pass=", kPassword, "&mode=updinfo&song="});
  // The head is 45 bytes long with kPassword in it, so markerEnd 1100 gives 1055 bytes of filler.
  // markerEnd must not be below 45: the subtraction is unsigned and would wrap to a huge length.
  return Cat({std::string(markerEnd - head.size(), 'x'), head, title, " HTTP/1.0\r\n\r\n"});
}

struct RelayCase {
  // Becomes part of the test's name, so it must be unique in the table and hold only letters,
  // digits and underscores.
  const char* name;
  std::string request;
  std::optional<std::string> title;  // nullopt: dropped
  std::string why;                   // when dropped
  std::string password = std::string(kPassword);
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name instead
// of the bytes of the struct.
void PrintTo(const RelayCase& relayCase, std::ostream* out) {
  *out << relayCase.name;
}

class JudgeRelayRequestTest : public ::testing::TestWithParam<RelayCase> {};

// A request that passes has an empty reason. wrongPassword is set for that one reason alone: a
// request without a password, or a station whose password is empty or built in, is dropped with
// the flag false.
TEST_P(JudgeRelayRequestTest, PassesOnOnlyWhatQualifiesAndSaysWhyNot) {
  const RelayVerdict verdict = JudgeRelayRequest(GetParam().request, GetParam().password);
  EXPECT_EQ(verdict.title, GetParam().title);
  EXPECT_EQ(verdict.why, GetParam().why);
  EXPECT_EQ(verdict.wrongPassword, GetParam().why == "wrong password");
}

const std::string kLongTitle(1100, 'L');
const std::string kNotOwn = "the station's password is not one of its own: ";

// Three rules to know before adding rows. The line is divided at the first "&mode=updinfo&song=":
// the password is looked for before it and the title's end after it, so a second marker belongs to
// the title and comes out as a%26mode%3Dupdinfo%26song%3Db. A percent sign stays only before two
// hex digits: %zz%4g%4 becomes %25zz%254g%254. The pass parameter must follow ? or &, so bypass=
// does not count, and the first one wins. Rows with a NUL in the password give its length, since a
// literal alone would end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Requests, JudgeRelayRequestTest,
    ::testing::Values(
        // The form SendTitle writes goes on unchanged.
        RelayCase{"SendTitleForm", Request(kPassword, "My%20clip"), "My%20clip", ""},
        RelayCase{"RequestLineAlone", "GET /admin.cgi?pass=s3cret&mode=updinfo&song=abc HTTP/1.0",
                  "abc", ""},
        RelayCase{"TooShort", "GET /x?pass=a\n\n", std::nullopt,
                  "it is too short for a title request"},
        // The whole first line counts, however long.
        RelayCase{"MarkerPastByte1024", MarkerEndingAt(1100, "abc"), "abc", ""},
        RelayCase{"LongTitle", Request(kPassword, kLongTitle), kLongTitle, ""},
        // The title's end: " HTTP/1.0", another version, or the line's end; never empty when a
        // title came.
        RelayCase{"Http11", "GET /admin.cgi?pass=s3cret&mode=updinfo&song=abc HTTP/1.1\r\n\r\n",
                  "abc", ""},
        RelayCase{"NoVersion", "GET /admin.cgi?pass=s3cret&mode=updinfo&song=abc\r\n\r\n", "abc",
                  ""},
        RelayCase{"EndMarkerBeforeSongMarker",
                  "GET / HTTP/1.0?pass=s3cret&mode=updinfo&song=abc HTTP/1.0", "abc", ""},
        RelayCase{"EmptyTitle", Request(kPassword, ""), std::nullopt, "its title is empty"},
        RelayCase{"OnlyTheFirstLine",
                  "GET /admin.cgi?pass=s3cret&x=1 HTTP/1.0\r\nX: &mode=updinfo&song=a",
                  std::nullopt, "it carries no \"&mode=updinfo&song=\""},
        RelayCase{"FirstSongMarkerCounts",
                  "?pass=s3cret&mode=updinfo&song=a&mode=updinfo&song=b HTTP/1.0",
                  "a%26mode%3Dupdinfo%26song%3Db", ""},
        RelayCase{"NoSongMarker", "GET /admin.cgi?pass=s3cret&mode=updinfo&title=abc HTTP/1.0",
                  std::nullopt, "it carries no \"&mode=updinfo&song=\""},
        // Encoding: escapes stay, everything else outside the kept set is escaped.
        RelayCase{"AlreadyEncoded", Request(kPassword, "a%2Fb%c3%A9+c"), "a%2Fb%c3%A9+c", ""},
        RelayCase{"RawBlankAndAmpersand", Request(kPassword, "a b&c"), "a%20b%26c", ""},
        RelayCase{"KeptAndEscapedBytes", Request(kPassword, "Az09-._~#?=\t\xEB"),
                  "Az09-._~%23%3F%3D%09%EB", ""},
        RelayCase{"BrokenEscapes", Request(kPassword, "%zz%4g%4"), "%25zz%254g%254", ""},
        // The password: the pass parameter before the song marker, exactly.
        RelayCase{"WrongPassword", Request("secret", "abc"), std::nullopt, "wrong password"},
        RelayCase{"PasswordIsPrefixOfPass", Request("s3cret1", "abc"), std::nullopt,
                  "wrong password"},
        RelayCase{"PassIsPrefixOfPassword", Request("s3cre", "abc"), std::nullopt,
                  "wrong password"},
        RelayCase{"PasswordOnlyInTitle", Request("guess", "s3cret"), std::nullopt,
                  "wrong password"},
        RelayCase{"PassParameterInTitle", Request("guess", "x&pass=s3cret"), std::nullopt,
                  "wrong password"},
        RelayCase{"PassAfterSongMarker",
                  "GET /admin.cgi?x=1&mode=updinfo&song=x&pass=s3cret HTTP/1.0", std::nullopt,
                  "it carries no password"},
        RelayCase{"NoPassParameter", "GET /admin.cgi?bypass=s3cret&mode=updinfo&song=abc HTTP/1.0",
                  std::nullopt, "it carries no password"},
        RelayCase{"FirstPassParameterCounts",
                  "GET /admin.cgi?pass=guess&pass=s3cret&mode=updinfo&song=abc HTTP/1.0",
                  std::nullopt, "wrong password"},
        RelayCase{"PassAfterOtherParameter",
                  "GET /admin.cgi?x=1&pass=s3cret&mode=updinfo&song=abc HTTP/1.0", "abc", ""},
        // Passwords that anyone could give accept nothing.
        RelayCase{"EmptyPasswordAcceptsNothing", Request("", "abc"), std::nullopt,
                  kNotOwn + "the password is empty", ""},
        RelayCase{
            "BuiltInPasswordAcceptsNothing", Request(defaults::kPassword, "abc"), std::nullopt,
            kNotOwn + "the password is the built-in one, which anyone can read in the program",
            defaults::kPassword},
        // A password with bytes that change a query arrives escaped and is compared decoded.
        RelayCase{"EscapedPassword", Request("p%26w%20d%25", "abc"), "abc", "", "p&w d%"},
        RelayCase{"UnescapedAmpersandInPassword", Request("p&w d", "abc"), std::nullopt,
                  "wrong password", "p&w d"},
        // The password exactly as SendTitle writes it.
        RelayCase{"SendTitlePassword", Request(EncodeQueryValue(kAwkward), "abc"), "abc", "",
                  kAwkward},
        RelayCase{"PasswordWithNul", Request("a%00b", "abc"), "abc", "", std::string("a\0b", 3)},
        RelayCase{"PasswordNotCutAtNul", Request("a%00c", "abc"), std::nullopt, "wrong password",
                  std::string("a\0b", 3)}),
    [](const auto& param) { return std::string(param.param.name); });

// A request is gathered up to the empty line that ends its head, in whatever pieces it comes.
TEST(RelayRequestTest, GathersPiecesUpToTheEndOfTheHeadOrTheLimit) {
  using State = RelayRequest::State;
  const std::string whole = Request(kPassword, "abc");
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    State state;
    std::string bytes;
  };
  // Takes off the four bytes of the closing CR LF CR LF, fills up with h and puts them back: (n -
  // 4) + (limit - n) + 4 is exactly the limit, so the head ends on the last byte allowed.
  const std::string atLimit = whole.substr(0, whole.size() - 4) +
                              std::string(kRelayMaxRequest - whole.size(), 'h') + "\r\n\r\n";
  // The split inside the empty line cuts CR LF CR LF after its first and third bytes, so the end
  // has to be recognised across calls to Add. In the last case the final piece is a complete
  // request by itself, and the state must be TooLarge all the same.
  const Case cases[] = {
      {"one piece", {whole}, State::Complete, whole},
      {"split in the request line",
       {whole.substr(0, 30), whole.substr(30)},
       State::Complete,
       whole},
      {"split inside the empty line",
       {whole.substr(0, whole.size() - 3), whole.substr(whole.size() - 3, 2), "\n"},
       State::Complete,
       whole},
      {"bare line feeds",
       {"GET /x?pass=a&mode=updinfo&song=b HTTP/1.0\n", "\nmore"},
       State::Complete,
       "GET /x?pass=a&mode=updinfo&song=b HTTP/1.0\n\n"},
      {"bytes after the head are not taken", {whole + "GET /second"}, State::Complete, whole},
      {"request line only",
       {whole.substr(0, whole.find('\n') + 1)},
       State::Incomplete,
       whole.substr(0, whole.find('\n') + 1)},
      {"exactly the limit", {atLimit}, State::Complete, atLimit},
      {"one byte over the limit", {"h" + atLimit}, State::TooLarge, ""},
      {"over the limit in pieces",
       {std::string(5000, 'h'), std::string(5000, 'h'), whole},
       State::TooLarge,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RelayRequest request;
    for (const std::string& piece : c.pieces) request.Add(piece);
    EXPECT_EQ(request.Now(), c.state);
    // The content is compared only when the request was not too large. The bound on the size below
    // is checked in every state, so an oversized request cannot grow the buffer without end.
    if (c.state != State::TooLarge) {
      EXPECT_EQ(request.Bytes(), c.bytes);
    }
    EXPECT_LE(request.Bytes().size(), kRelayMaxRequest + 4);
  }
}

struct MatchCase {
  const char* name;
  std::string given;
  std::string expected;
  bool matches;
};

class PasswordMatchesTest : public ::testing::TestWithParam<MatchCase> {};

// The lengths count as well as the bytes: a given password that is a prefix of the expected one
// fails, and so does the reverse.
TEST_P(PasswordMatchesTest, ComparesEveryByte) {
  EXPECT_EQ(PasswordMatches(GetParam().given, GetParam().expected), GetParam().matches);
}

// HighBit differs in the top bit alone, 0xEB against 0x6B, so a comparison on seven bits would
// fail it. AfterNul differs only behind a NUL, where a C string comparison would stop. Two empty
// strings match, so the refusal of an empty password rests with JudgeRelayRequest and not with
// this function.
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
