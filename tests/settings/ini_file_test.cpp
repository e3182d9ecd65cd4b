/*
 * Feeds literal INI text to IniFile::Parse and checks most results through Text(), so one string
 * comparison covers both parsing and writing back. The table of cases pins down the written form:
 * CRLF line ends, trimmed names and a blank line after each section. The other tests look up,
 * change or remove entries in a small parsed text.
 */
#include "settings/ini_file.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <vector>

namespace tilpaxo {
namespace {

struct ParseCase {
  const char* name;
  std::string file;
  std::string written;  // what the parsed copy writes back
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// ParseCase. Without it a failure prints the struct's raw bytes.
void PrintTo(const ParseCase& c, std::ostream* os) {
  *os << c.name;
}

class IniParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(IniParseTest, WritesBackTheNormalisedCopy) {
  EXPECT_EQ(IniFile::Parse(GetParam().file).Text(), GetParam().written);
}

// NulEndsTheText passes the length 21 because a plain literal would already stop at its NUL: 13
// bytes reach the end of B=2, then come the NUL and 7 bytes that must vanish. In
// EveryLineEndCounts the LF CR pair ends two lines, the second one empty and so dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniParseTest,
    ::testing::Values(
        ParseCase{"Empty", "", ""},
        ParseCase{"LinesBeforeTheFirstSectionDropped", "a=1\r\nloose\r\n[S]\r\nb=2\r\n",
                  "[S]\r\nb=2\r\n\r\n"},
        ParseCase{"CommentsAndBlankLinesDropped", "[S]\r\n; note\r\n\r\n   \r\n  ;x=1\r\nk=v\r\n",
                  "[S]\r\nk=v\r\n\r\n"},
        ParseCase{"EveryLineEndCounts", "[S]\nA=1\rB=2\r\nC=3\n\r[T]",
                  "[S]\r\nA=1\r\nB=2\r\nC=3\r\n\r\n[T]\r\n\r\n"},
        ParseCase{"NulEndsTheText", std::string("[S]\r\nA=1\r\nB=2\0\r\nC=3\r\n", 21),
                  "[S]\r\nA=1\r\nB=2\r\n\r\n"},
        ParseCase{"BlanksAndControlCharactersStripped", "\t [S]\x01\r\n\x7f k=1 \x7f\r\n",
                  "[S]\r\nk=1\r\n\r\n"},
        ParseCase{"SectionNameStrippedInsideBrackets", "[  Settings \t]\r\n", "[Settings]\r\n\r\n"},
        ParseCase{"BlanksAroundTheFirstEqualsRemoved", "[S]\r\n key  =  a = b \r\n",
                  "[S]\r\nkey=a = b\r\n\r\n"},
        ParseCase{"LineWithoutEqualsKept", "[S]\r\n  just text \r\n", "[S]\r\njust text\r\n\r\n"},
        ParseCase{"EmptyKeyAndEmptyValue", "[S]\r\n = x\r\ny =\r\n", "[S]\r\n=x\r\ny=\r\n\r\n"},
        ParseCase{"UnclosedBracketIsALine", "[S]\r\n[open\r\n", "[S]\r\n[open\r\n\r\n"},
        ParseCase{"SameSectionTwiceStaysTwo", "[S]\r\na=1\r\n[s]\r\na=2\r\n",
                  "[S]\r\na=1\r\n\r\n[s]\r\na=2\r\n\r\n"},
        ParseCase{"HighBytesKept", "[S]\r\nname=Vilnius \xc5\xa1ventė\r\n",
                  "[S]\r\nname=Vilnius \xc5\xa1ventė\r\n\r\n"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(IniFileTest, NamesMatchInAnyCaseAndTheLastOneWins) {
  const IniFile ini = IniFile::Parse(
      "[Settings]\r\nPort=1\r\n[SETTINGS]\r\nport=2\r\nPORT=3\r\nonly=x\r\n[other]\r\nPort=9\r\n");
  std::string value;
  ASSERT_TRUE(ini.Read("settings", "Port", value));
  EXPECT_EQ(value, "3");
  // Only the last section of a name is read: a key of an earlier one is not found.
  EXPECT_FALSE(IniFile::Parse("[S]\r\na=1\r\n[s]\r\nb=2\r\n").HasKey("S", "a"));
  EXPECT_FALSE(ini.HasKey("Missing", "Port"));
  EXPECT_EQ(ini.ReadOr("Settings", "absent", "dflt"), "dflt");
  // A line without "=" is no key, even when its text is the key's name.
  EXPECT_FALSE(IniFile::Parse("[S]\r\nPort\r\n").HasKey("S", "Port"));
}

TEST(IniFileTest, OnlyTheFirstEqualsSeparates) {
  std::string value;
  ASSERT_TRUE(IniFile::Parse("[S]\r\nItem0 = a=b == c\r\n").Read("S", "item0", value));
  EXPECT_EQ(value, "a=b == c");
}

TEST(IniFileTest, WriteReplacesTheLastKeyInPlaceAndAppendsNewOnes) {
  IniFile ini = IniFile::Parse("[x]\r\nk=0\r\n[Settings]\r\nA=1\r\nb=2\r\nA=3\r\nz=9\r\n[y]\r\n");
  // The second A is replaced and A=1 stays. The key takes the new spelling, but the header remains
  // [Settings]. C lands after z=9, and the unknown section Fresh goes last.
  ini.Write("SETTINGS", "a", "new");
  ini.Write("settings", "C", "c");
  ini.Write("Fresh", "k", "v");
  EXPECT_EQ(ini.Text(),
            "[x]\r\nk=0\r\n\r\n"
            "[Settings]\r\nA=1\r\nb=2\r\na=new\r\nz=9\r\nC=c\r\n\r\n"
            "[y]\r\n\r\n"
            "[Fresh]\r\nk=v\r\n\r\n");
}

TEST(IniFileTest, RemovesEverySectionWithTheNamePrefix) {
  IniFile ini = IniFile::Parse("[.memo1_lines]\r\n[A]\r\n[.Memo1_Lines2]\r\n[.Memo1_Line]\r\n");
  // .Memo1_Line is one character shorter than the prefix, so it stays.
  ini.RemoveSectionsStartingWith(".Memo1_Lines");
  EXPECT_EQ(ini.Text(), "[A]\r\n\r\n[.Memo1_Line]\r\n\r\n");
}

}  // namespace
}  // namespace tilpaxo
