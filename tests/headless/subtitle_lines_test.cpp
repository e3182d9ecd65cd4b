// Subtitle lines from standard input: cutting bytes into lines, and a line as Tekstas + Enter.
#include "station/subtitle_lines.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "headless/headless_setup.h"
#include "headless/headless_window.h"
#include "host/command_line.h"
#include "station/station.h"

namespace tilpaxo {
namespace {

constexpr size_t kMax = SubtitleLineSplitter::kMaxLineBytes;

struct SplitCase {
  const char* name;
  std::vector<std::string> reads;  // what each read of the input returns
  std::vector<std::string> lines;  // the lines given back, "<too long>" for a refused one
};
// GoogleTest finds this by argument-dependent lookup and prints the name instead of the data,
// which in some cases runs to tens of thousands of bytes.
void PrintTo(const SplitCase& c, std::ostream* os) {
  *os << c.name;
}

// Folds both kinds of line into one string, so that the table can list refused lines in their
// place among the others.
std::string Shown(const SubtitleLine& line) {
  return line.tooLong ? "<too long>" : line.text;
}

class SplitterTest : public ::testing::TestWithParam<SplitCase> {};

// One splitter takes the reads in turn, so a line begun in one read is completed by a later one.
// Finish then gives what is left without a line feed.
TEST_P(SplitterTest, GivesTheLinesWithoutTheirEnds) {
  SubtitleLineSplitter splitter;
  std::vector<std::string> lines;
  for (const std::string& read : GetParam().reads) {
    for (const SubtitleLine& line : splitter.Feed(read)) lines.push_back(Shown(line));
  }
  if (const std::optional<SubtitleLine> last = splitter.Finish()) lines.push_back(Shown(*last));
  EXPECT_EQ(lines, GetParam().lines);
  EXPECT_FALSE(splitter.Finish().has_value()) << "the end gives its last line once";
}

// A carriage return is dropped only right before a line feed or at the end of the input, so one
// that ends a read must be held until the next byte is known. It does not count towards the limit:
// kMax bytes plus CR LF still pass. A line over the limit gives a single refused entry however
// many reads it spans, and the line after its line feed is read normally again.
INSTANTIATE_TEST_SUITE_P(
    Table, SplitterTest,
    ::testing::Values(
        SplitCase{"Lf", {"hello\nworld\n"}, {"hello", "world"}},
        SplitCase{"CrLf", {"hello\r\nworld\r\n"}, {"hello", "world"}},
        SplitCase{"CrLfCutBetweenReads", {"hel", "lo\r", "\nwo", "rld\n"}, {"hello", "world"}},
        SplitCase{"EmptyLinesAreLines", {"\n\r\n"}, {"", ""}},
        SplitCase{"CrInsideStays", {"a\rb\n"}, {"a\rb"}},
        SplitCase{"LastLineWithoutLf", {"one\ntwo"}, {"one", "two"}},
        SplitCase{"LastLineWithoutLfEndsInCr", {"two\r"}, {"two"}},
        SplitCase{"NothingRead", {}, {}}, SplitCase{"EmptyReads", {"", ""}, {}},
        SplitCase{
            "LongestLine", {std::string(kMax, 'x') + "\r\nok\n"}, {std::string(kMax, 'x'), "ok"}},
        SplitCase{"OneByteTooLong", {std::string(kMax + 1, 'x') + "\nok\n"}, {"<too long>", "ok"}},
        SplitCase{"TooLongOverManyReads",
                  {std::string(kMax, 'x'), std::string(kMax, 'x'), "x\r\nok\n"},
                  {"<too long>", "ok"}},
        SplitCase{
            "TooLongAtTheEnd", {std::string(kMax, 'x'), std::string(kMax, 'x')}, {"<too long>"}}),
    [](const auto& param) { return std::string(param.param.name); });

// A station as the headless host holds it; nothing streams, so the subtitle stays pending.
class SubmitLineTest : public ::testing::Test {
 protected:
  // The members are built in the order of their declaration: the outputs, the window that writes
  // to them, then the station that works on the window. FormCreate has to run before a line is
  // submitted.
  SubmitLineTest() : window_(out_, err_), station_(window_) {
    station_.FormCreate();
    window_.SetEditText(EditField::Kalba, "lt");
    window_.SetEditText(EditField::Trukme, "250");
  }

  // The subtitle waiting for its frame; an empty one when none waits.
  TSUBT ReaderSubtitle() const {
    // The pointer is null when the station has no subtitle to show, for instance once its reader
    // is gone. A default TSUBT then stands in, so tests can check Pending without a null test.
    const TSUBT* pending = station_.PendingSubtitle();
    return pending ? *pending : TSUBT{};
  }
  // Messages meant for the user go through the callback to the window's Note and end up in err_,
  // where the tests look for them.
  SubtitleOutcome Submit(const SubtitleLine& line) {
    return SubmitSubtitleLine(station_, window_, line,
                              [this](const std::string& text) { window_.Note(text); });
  }

  TextOut out_;
  TextOut err_;
  HeadlessWindow window_;
  Station station_;
};

TEST_F(SubmitLineTest, LineBecomesThePendingSubtitleAndTekstasEmpties) {
  EXPECT_EQ(Submit({"hello e2e", false}), SubtitleOutcome::Submitted);
  const TSUBT subtitle = ReaderSubtitle();
  EXPECT_TRUE(subtitle.Pending);
  EXPECT_EQ(subtitle.Language, "lt");
  EXPECT_EQ(subtitle.Text, "hello e2e");
  EXPECT_EQ(subtitle.Duration(), 250);
  // "lt" is 2 bytes and "hello e2e" is 9; with the 14 bytes that are there even for an empty text
  // this makes 25.
  EXPECT_EQ(subtitle.PayloadLength, 2 + 9 + 14);
  EXPECT_EQ(window_.EditText(EditField::Tekstas), "");
  EXPECT_EQ(err_.Text(), "");
  EXPECT_EQ(out_.Text(), "") << "a submission writes no log line";
}

// A second line does not replace the one that waits. The station keeps the first, and the refused
// text stays in Tekstas instead of being cleared as after a success.
TEST_F(SubmitLineTest, LineWhileOneIsPendingIsIgnoredAndSaysSo) {
  ASSERT_EQ(Submit({"first", false}), SubtitleOutcome::Submitted);
  EXPECT_EQ(Submit({"second", false}), SubtitleOutcome::StillPending);
  EXPECT_EQ(ReaderSubtitle().Text, "first");
  EXPECT_EQ(window_.EditText(EditField::Tekstas), "second") << "as the field keeps it";
  EXPECT_NE(err_.Text().find("still waits"), std::string::npos) << err_.Text();
}

TEST_F(SubmitLineTest, EmptyLineSendsAnEmptyTextAsEnterInAnEmptyFieldDoes) {
  EXPECT_EQ(Submit({"", false}), SubtitleOutcome::Submitted);
  EXPECT_TRUE(ReaderSubtitle().Pending);
  // An empty text is a real subtitle: 2 bytes of language and the 14 others, 16 in all.
  EXPECT_EQ(ReaderSubtitle().PayloadLength, 2 + 14);
}

TEST_F(SubmitLineTest, TooLongForAChunkIsRefusedAndNothingPends) {
  struct Case {
    const char* name;
    SubtitleLine line;
  };
  // With "lt" as the language, 65517 bytes of text are the most that fit.
  for (const Case& c : {Case{"split line too long", {"", true}},
                        Case{"with the language", {std::string(kMax - 1, 'y'), false}}}) {
    // Remembers where the error output ends, so that only the words added by this case are
    // searched.
    const size_t mark = err_.Text().size();
    EXPECT_EQ(Submit(c.line), SubtitleOutcome::TooLong) << c.name;
    EXPECT_FALSE(ReaderSubtitle().Pending) << c.name;
    const std::string said = err_.Text().substr(mark);
    EXPECT_NE(said.find("65519"), std::string::npos) << c.name << ": " << said;
  }
  // The exact fit: 65517 bytes of text and 2 of language make 65519. It also shows that the
  // refusals before it left nothing pending that would block a new line.
  EXPECT_EQ(Submit({std::string(kMax - 2, 'y'), false}), SubtitleOutcome::Submitted);
}

TEST_F(SubmitLineTest, WithoutAReaderNothingIsTakenAndItSaysSo) {
  station_.FormCloseQuery();  // the window is closing: the reader is gone
  EXPECT_EQ(Submit({"late", false}), SubtitleOutcome::NoReader);
  // With the reader gone the station gives a null pointer, which is different from a subtitle that
  // is not pending.
  EXPECT_EQ(station_.PendingSubtitle(), nullptr);
  EXPECT_NE(err_.Text().find("no reader"), std::string::npos) << err_.Text();
}

TEST(SubtitleOptionsTest, LanguageAndDurationGoIntoKalbaAndTrukme) {
  struct Case {
    std::vector<std::string> args;
    std::string kalba;
    std::string trukme;
  };
  // Without the options the window keeps its own values. An empty --language= does overwrite the
  // field, so given as empty and not given are told apart. The duration reaches the field as
  // typed: 0x10 is not turned into 16.
  for (const Case& c : {Case{{}, "lithuanian", "100"},
                        Case{{"--language", "lt", "--subtitle-duration", "250"}, "lt", "250"},
                        Case{{"--language=", "--subtitle-duration=0x10"}, "", "0x10"}}) {
    // Headless mode and a file come first in each case, because the parser refuses the subtitle
    // options without the one and a headless run without something to queue.
    std::vector<std::string> args{"--headless", "/v/a.nsv"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result<CommandLine> line = ParseCommandLine(args);
    ASSERT_TRUE(line) << line.error();
    TextOut out, err;
    HeadlessWindow window(out, err);
    ASSERT_TRUE(SetUpHeadlessWindow(window, *line, "pw"));
    EXPECT_EQ(window.EditText(EditField::Kalba), c.kalba);
    EXPECT_EQ(window.EditText(EditField::Trukme), c.trukme);
  }
}

}  // namespace
}  // namespace tilpaxo
