/*
 * Checks how header and password files are split, read, written and refused. Text cases call the
 * in-memory converters directly; most file cases put exact bytes into a temporary directory, call
 * the reader or writer and compare the value or the error. Readers return a Result, so a test
 * asserts success before it dereferences one. Error texts are mostly compared word for word, so a
 * change of wording or of a size limit has to be made here as well.
 */
#include "settings/header_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ostream>
#include <string>
#include <vector>

#include "child_process.h"
#include "failure_of.h"
#include "headless/password_source.h"

namespace tilpaxo {
namespace {

using Lines = std::vector<std::string>;
using testing::FailureOf;
using testing::TempDir;
using testing::WriteFile;

// The input is a std::string and not a char pointer, because some cases hold a NUL byte and must
// keep the bytes after it.
struct SplitCase {
  std::string text;
  Lines lines;
};
// GoogleTest calls this to describe a failing case; PrintToString escapes control characters, so
// CR and LF can be told apart in the output.
void PrintTo(const SplitCase& c, std::ostream* os) {
  *os << ::testing::PrintToString(c.text);
}

class SplitMemoLinesTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitMemoLinesTest, SplitsAtEveryKindOfLineEnd) {
  EXPECT_EQ(SplitMemoLines(GetParam().text), GetParam().lines);
}

// CR LF is one line end, a lone CR or LF is one too: in "a\r\r\nb" the first CR ends "a", the CR
// LF ends an empty line, and "b" is left. A final line end adds no empty line. A NUL ends the
// text; those cases pass their length (7 and 2), since a plain literal would already be cut there.
INSTANTIATE_TEST_SUITE_P(
    Table, SplitMemoLinesTest,
    ::testing::Values(SplitCase{"", {}}, SplitCase{"a", {"a"}}, SplitCase{"a\r\nb\r\n", {"a", "b"}},
                      SplitCase{"a\nb\n", {"a", "b"}}, SplitCase{"a\rb\r", {"a", "b"}},
                      SplitCase{"a\r\nb", {"a", "b"}},
                      SplitCase{"a\n\rb", {"a", "", "b"}},  // LF then CR: two line ends
                      SplitCase{"a\r\r\nb", {"a", "", "b"}}, SplitCase{"\r\n", {""}},
                      SplitCase{"\n\n", {"", ""}}, SplitCase{" a \t\r\n", {" a \t"}},
                      SplitCase{std::string("a\nb\0c\nd", 7), {"a", "b"}},
                      SplitCase{std::string("\0a", 2), {}},
                      SplitCase{"caf\xC3\xA9\xFF\n", {"caf\xC3\xA9\xFF"}}));

// The third file has bare CRs and no final line end, yet gives the same three lines, with the
// blank one in the middle kept.
TEST(ReadHeaderFileTest, LfAndCrLfFilesGiveTheSameLines) {
  TempDir dir;
  WriteFile(dir.PathOf("lf"), "icy-name:x\n\nicy-genre:y\n");
  WriteFile(dir.PathOf("crlf"), "icy-name:x\r\n\r\nicy-genre:y\r\n");
  WriteFile(dir.PathOf("cr"), "icy-name:x\r\ricy-genre:y");
  const Lines expected{"icy-name:x", "", "icy-genre:y"};
  for (const char* name : {"lf", "crlf", "cr"}) {
    const Result<Lines> result = ReadHeaderFile(dir.PathOf(name));
    ASSERT_TRUE(result) << name << ": " << result.error();
    EXPECT_EQ(*result, expected) << name;
  }
}

TEST(ReadHeaderFileTest, EmptyFileGivesNoLines) {
  TempDir dir;
  WriteFile(dir.PathOf("empty"), "");
  const Result<Lines> result = ReadHeaderFile(dir.PathOf("empty"));
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->empty());
}

TEST(ReadHeaderFileTest, MissingFileOrDirectoryGivesTheOpenErrorText) {
  TempDir dir;
  const Result<Lines> missing = ReadHeaderFile(dir.PathOf("nope"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "Cannot open file \"" + dir.PathOf("nope") + "\". No such file or directory.");
  // On Linux a directory can be opened for reading without an error, so a successful open does not
  // yet prove that there is a file to read.
  const Result<Lines> directory = ReadHeaderFile(dir.Path());
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error(), "Cannot open file \"" + dir.Path() + "\". Is a directory.");
}

// A template or password file of more than its limit is refused whole; at the limit it is read.
TEST(ReadHeaderFileTest, FilesOverTheirLimitAreRefused) {
  TempDir dir;
  // With the line feed this is exactly kMaxHeaderFileBytes, and the next file is one byte more,
  // which pins the limit as inclusive: 65536 bytes pass, 65537 do not.
  WriteFile(dir.PathOf("at"), std::string(kMaxHeaderFileBytes - 1, 'h') + "\n");
  WriteFile(dir.PathOf("over"), std::string(kMaxHeaderFileBytes, 'h') + "\n");
  const Result<Lines> at = ReadHeaderFile(dir.PathOf("at"));
  ASSERT_TRUE(at) << at.error();
  EXPECT_EQ(at->size(), 1u);
  const Result<Lines> over = ReadHeaderFile(dir.PathOf("over"));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "Cannot open file \"" + dir.PathOf("over") +
                              "\". File too large (more than 65536 bytes)");
  // This device reports a size of zero but yields bytes without end, so a check of the reported
  // size alone would not stop the read.
  const Result<Lines> zeros = ReadHeaderFile("/dev/zero");
  ASSERT_FALSE(zeros);

  // The password on the first line is short, but the file has 7 + 4096 bytes and is refused for
  // its size; the fallback does not step in.
  WriteFile(dir.PathOf("pw"), "secret\n" + std::string(kMaxPasswordFileBytes, '#'));
  const Result<std::string> password = ResolvePassword(dir.PathOf("pw"), nullptr, "fallback");
  ASSERT_FALSE(password);
  EXPECT_EQ(password.error(),
            "Cannot open file \"" + dir.PathOf("pw") + "\". File too large (more than 4096 bytes)");
}

// Unlike SplitMemoLines this gives one text, so a final break stays visible: "a\nb\n" keeps its
// last break, and "a\rb" gets none added.
TEST(MemoTextFromFileTest, EveryLineEndBecomesOneLineBreakAndNulEndsTheText) {
  const struct {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"a\r\nb\r\n", "a\nb\n"},
      {"a\nb\n", "a\nb\n"},
      {"a\rb", "a\nb"},
      {"a\n\rb", "a\n\nb"},
      {"a\r\r\nb", "a\n\nb"},
      {std::string("a\r\nb\0c\r\n", 8), "a\nb"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MemoTextFromFile(c.bytes), c.text) << ::testing::PrintToString(c.bytes);
  }
}

TEST(HeaderTextFileTest, SaveWritesCrLfAndAFinalBreakOnlyWhenTheTextHasOne) {
  TempDir dir;
  const struct {
    std::string text;
    std::string bytes;
  } cases[] = {
      {"a\nb\n", "a\r\nb\r\n"},
      {"a\nb", "a\r\nb"},
      {"\n\n", "\r\n\r\n"},
      {"", ""},
  };
  for (const auto& c : cases) {
    const std::string path = dir.PathOf("headers");
    // Longer than each new content, so a write that did not cut the file first would leave a tail
    // and fail the byte comparison.
    WriteFile(path, "an older and longer content that must go");
    EXPECT_TRUE(WriteHeaderFile(path, c.text));
    EXPECT_EQ(testing::ReadFile(path), c.bytes);
    const Result<std::string> back = ReadHeaderText(path);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, c.text);
  }
}

TEST(HeaderTextFileTest, FailuresNameTheFullPathAndTheReasonWithOneFullStop) {
  TempDir dir;
  const std::string missingDir = dir.PathOf("no/such/headers");
  EXPECT_EQ(FailureOf(WriteHeaderFile(missingDir, "a\n")),
            "Cannot create file \"" + missingDir + "\". No such file or directory.");
  EXPECT_EQ(FailureOf(WriteHeaderFile(dir.Path(), "a\n")),
            "Cannot create file \"" + dir.Path() + "\". Is a directory.");
  const Result<std::string> missing = ReadHeaderText(dir.PathOf("nope"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "Cannot open file \"" + dir.PathOf("nope") + "\". No such file or directory.");
  // One byte over the limit. The size message ends with its bracket, without the full stop that
  // follows the system's reasons.
  WriteFile(dir.PathOf("huge"), std::string(kMaxHeaderFileBytes + 1, 'h'));
  const Result<std::string> huge = ReadHeaderText(dir.PathOf("huge"));
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error(), "Cannot open file \"" + dir.PathOf("huge") +
                              "\". File too large (more than 65536 bytes)");
}

// Opening a FIFO that nobody writes or reads would wait for ever: each way in refuses it at once
// and leaves it as it is. A device is refused the same way.
TEST(HeaderTextFileTest, FifosAndDevicesAreRefusedWithoutWaiting) {
  TempDir dir;
  const std::string fifo = dir.PathOf("fifo");
  // Mode 0600 lets the owner read and write, so the refusals below cannot come from missing
  // permission.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string refused = "\". Not a regular file.";
  EXPECT_EQ(FailureOf(ReadHeaderText(fifo)), "Cannot open file \"" + fifo + refused);
  EXPECT_EQ(FailureOf(ReadHeaderFile(fifo)), "Cannot open file \"" + fifo + refused);
  EXPECT_EQ(FailureOf(WriteHeaderFile(fifo, "a\n")), "Cannot create file \"" + fifo + refused);
  EXPECT_EQ(FailureOf(ResolvePassword(fifo, nullptr, "fallback")),
            "Cannot open file \"" + fifo + refused);
  EXPECT_EQ(FailureOf(ReadHeaderText("/dev/zero")), "Cannot open file \"/dev/zero" + refused);
  EXPECT_EQ(FailureOf(WriteHeaderFile("/dev/null", "a\n")),
            "Cannot create file \"/dev/null" + refused);
  struct stat info {};
  // The refused save must not have put a regular file in the FIFO's place, as writing a temporary
  // file and renaming it would do.
  ASSERT_EQ(::stat(fifo.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

struct PasswordCase {
  // Becomes part of the test's name, so it must be unique in the table and free of blanks and
  // punctuation.
  const char* name;
  const char* fileText;     // null: no --password-file
  const char* environment;  // null: TILPAXO_PASSWORD not set
  std::string expected;
};
void PrintTo(const PasswordCase& c, std::ostream* os) {
  *os << c.name;
}

class ResolvePasswordTest : public ::testing::TestWithParam<PasswordCase> {};

TEST_P(ResolvePasswordTest, FileThenEnvironmentThenFallback) {
  const PasswordCase& c = GetParam();
  TempDir dir;
  std::optional<std::string> file;
  if (c.fileText != nullptr) {
    file = dir.PathOf("password");
    WriteFile(*file, c.fileText);
  }
  const Result<std::string> result = ResolvePassword(file, c.environment, "builtin");
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, c.expected);
}

// The first source present wins even when its value is empty: emptyFile gives "" although the
// environment holds "fromenv". From a file the first line counts, without its line end but with
// its blanks, so "p w&d\r\nsecond\r\n" gives "p w&d".
INSTANTIATE_TEST_SUITE_P(
    Table, ResolvePasswordTest,
    ::testing::Values(PasswordCase{"fallback", nullptr, nullptr, "builtin"},
                      PasswordCase{"environment", nullptr, "fromenv", "fromenv"},
                      PasswordCase{"emptyEnvironment", nullptr, "", ""},
                      PasswordCase{"fileBeatsEnvironment", "fromfile\n", "fromenv", "fromfile"},
                      PasswordCase{"fileCrLf", "p w&d\r\nsecond\r\n", nullptr, "p w&d"},
                      PasswordCase{"fileCr", "pw\rsecond", nullptr, "pw"},
                      PasswordCase{"fileNoLineEnd", "pw", nullptr, "pw"},
                      PasswordCase{"fileKeepsBlanks", " pw \n", nullptr, " pw "},
                      PasswordCase{"emptyFile", "", "fromenv", ""},
                      PasswordCase{"fileEmptyFirstLine", "\nsecond\n", nullptr, ""}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// Both lower sources hold recognisable words, so the searches below would find either one in the
// message.
TEST(ResolvePasswordTest, UnreadableFileIsAnErrorThatShowsNoPassword) {
  TempDir dir;
  const Result<std::string> result =
      ResolvePassword(dir.PathOf("missing"), "EnvSecret", "BuiltinSecret");
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find(dir.PathOf("missing")), std::string::npos) << result.error();
  EXPECT_EQ(result.error().find("EnvSecret"), std::string::npos);
  EXPECT_EQ(result.error().find("BuiltinSecret"), std::string::npos);
}

}  // namespace
}  // namespace tilpaxo
