/*
 * Pins down two text helpers with tables of cases: TitleFromPath, which reduces a path to a bare
 * name, and PercentEncode, which escapes all bytes but ASCII letters and digits. A final loop runs
 * all 256 byte values through the encoder. The two are tested apart; no case feeds one's result to
 * the other.
 */
#include "net/title_text.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

namespace tilpaxo {
namespace {

struct TitleCase {
  const char* name;
  std::string path;
  std::string title;
};

class TitleFromPathTest : public ::testing::TestWithParam<TitleCase> {};

// The last four characters are dropped whatever they are, so a name of four or fewer, such as a.n,
// gives an empty title.
TEST_P(TitleFromPathTest, GivesTheBareNameWithoutExtension) {
  EXPECT_EQ(TitleFromPath(GetParam().path), GetParam().title);
}

const std::string k300(300, 'a');

// Joined by appending: GCC 12 at -O3 warns falsely on "literal" + std::string.
std::string Cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (const std::string_view part : parts) out.append(part);
  return out;
}

// The path is shortened one separator at a time, and what follows each separator is cut to 255
// characters before the next is sought. For "/v/" and 300 a: "v/" with 300 a is cut to "v/" with
// 253, the next step leaves those 253, and dropping four gives 249. A path without a separator is
// cut to 255 once, which gives 251.
INSTANTIATE_TEST_SUITE_P(
    Paths, TitleFromPathTest,
    ::testing::Values(
        TitleCase{"Backslashes", "C:\\video\\clip.nsv", "clip"},
        TitleCase{"Slashes", "/home/a/clip.nsv", "clip"},
        TitleCase{"MixedEndsAtTheLast", "/home/a\\b/x\\clip.nsv", "clip"},
        TitleCase{"NoSeparator", "clip.nsv", "clip"},
        TitleCase{"NoSeparatorCutTo255", k300 + ".nsv", std::string(251, 'a')},
        TitleCase{"NameCutTo255", Cat({"/", k300}), std::string(251, 'a')},
        // Every step cuts, the ones before the last too.
        TitleCase{"CutAtEveryStep", Cat({"/v/", k300}), std::string(249, 'a')},
        // The cut after the first separator drops the later one: what is left is the long part.
        TitleCase{"CutDropsLaterSeparator", Cat({"d\\", std::string(260, 'b'), "\\clip.nsv"}),
                  std::string(251, 'b')},
        TitleCase{"CutKeepsLaterSeparator", Cat({"d/", std::string(200, 'b'), "/clip.nsv"}),
                  "clip"},
        TitleCase{"NameOfExactly255", Cat({"/", std::string(255, 'c')}), std::string(251, 'c')},
        TitleCase{"ShortName", "C:\\v\\a.n", ""}, TitleCase{"FourCharacters", "/v/.nsv", ""},
        TitleCase{"FiveCharacters", "/v/x.nsv", "x"}, TitleCase{"TrailingSeparator", "/v/", ""},
        TitleCase{"Empty", "", ""}),
    [](const auto& param) { return std::string(param.param.name); });

struct EncodeCase {
  const char* name;
  std::string text;
  std::string encoded;
};

class PercentEncodeTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(PercentEncodeTest, KeepsOnlyLettersAndDigits) {
  EXPECT_EQ(PercentEncode(GetParam().text), GetParam().encoded);
}

// AlphabetEdges holds the ends of the three kept ranges and the characters just outside them: /
// and : around the digits, @ and [ around the capitals, the grave accent and { around the small
// letters.
INSTANTIATE_TEST_SUITE_P(Texts, PercentEncodeTest,
                         ::testing::Values(EncodeCase{"Example", "My clip_1", "My%20clip%5F1"},
                                           EncodeCase{"HighByte", "\xEB", "%EB"},
                                           EncodeCase{"Punctuation", "a-b.c", "a%2Db%2Ec"},
                                           EncodeCase{"Tilde", "~", "%7E"},
                                           EncodeCase{"Zero", std::string(1, '\0'), "%00"},
                                           EncodeCase{"ByteFF", "\xFF", "%FF"},
                                           EncodeCase{"AlphabetEdges",
                                                      "09AZaz@[`{/:", "09AZaz%40%5B%60%7B%2F%3A"},
                                           EncodeCase{"Empty", "", ""}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(PercentEncode, EveryByteIsKeptOrEncodedAsThreeCharacters) {
  for (int value = 0; value < 256; ++value) {
    const std::string byte(1, static_cast<char>(value));
    // The ranges are spelled out on the int value, since a char of 128 or more may be negative and
    // isalnum depends on the locale.
    const bool kept = (value >= '0' && value <= '9') || (value >= 'A' && value <= 'Z') ||
                      (value >= 'a' && value <= 'z');
    char expected[4];
    std::snprintf(expected, sizeof expected, "%%%02X", value);
    EXPECT_EQ(PercentEncode(byte), kept ? byte : std::string(expected)) << value;
  }
}

}  // namespace
}  // namespace tilpaxo
