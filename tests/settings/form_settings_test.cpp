/*
 * Checks how window position, show state and control values are written to INI text and read back.
 * CollectFormSettings writes a CollectedForm into an IniFile, and ApplyFormSettings turns an
 * IniFile into an optional placement, a state, the stored values and an outcome that carries an
 * error text. The helpers send values through the text form, so the parser and the exact key names
 * are tested as well. What the IniFile already holds matters when collecting, since new values are
 * merged into it. The value-parameterised suites run one rule over many small files.
 */
#include "settings/form_settings.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <vector>

#include "failure_of.h"

namespace tilpaxo {
namespace {

using testing::FailureOf;

// Width, height and PixelsPerInch; the first two also name the sized keys, as in
// NormPos(1024x768).
const ScreenMetrics kScreen{1024, 768, 96};

// The window's built-in values.
StoredSettings BuiltIn() {
  return StoredSettings{};
}

WindowPlacement StartPlacement() {
  // Just normal is set; the other members keep their defaults, which the first-run test sees
  // written as Flags=0 and four times -1.
  WindowPlacement placement;
  placement.normal = {35, 38, 810, 686};
  return placement;
}

CollectedForm Form(const StoredSettings& stored) {
  // The state and atCloseRequest keep their defaults, which come out as ShowCmd=1 and Visible=0.
  CollectedForm form;
  form.placement = StartPlacement();
  form.screen = kScreen;
  form.stored = stored;
  return form;
}

// Controls that the file does not set come back with the built-in values, and missing words of
// NormPos are taken from StartPlacement.
AppliedFormSettings Apply(const std::string& file, const ScreenMetrics& screen = kScreen) {
  return ApplyFormSettings(IniFile::Parse(file), screen, StartPlacement(), BuiltIn());
}

// One run that starts from `file` with the built-in values, ends with `stored` in the controls,
// and the values the next run starts with.
StoredSettings NextStart(const std::string& file, const StoredSettings& stored) {
  IniFile ini = IniFile::Parse(file);
  CollectFormSettings(ini, Form(stored));
  // Reading the text back, and not using ini directly, makes the values pass through writing and
  // parsing as in a real restart.
  const AppliedFormSettings applied = Apply(ini.Text());
  EXPECT_TRUE(applied.outcome) << applied.outcome.error();
  return applied.stored;
}

TEST(FormSettingsTest, FirstRunWritesTheWholeLayout) {
  const AppliedFormSettings applied = Apply("");
  EXPECT_TRUE(applied.outcome) << applied.outcome.error();
  // With no position stored there is no placement at all, so the window can stay where it is.
  EXPECT_FALSE(applied.placement.has_value());
  EXPECT_EQ(applied.state, ShowState::Normal);
  EXPECT_EQ(applied.stored, BuiltIn());

  IniFile ini;
  CollectFormSettings(ini, Form(BuiltIn()));
  // Compared as one string, so the order of the keys counts too. The position is written twice,
  // under the screen's size and under the plain name, and the header lines go into a section of
  // their own with a Count.
  EXPECT_EQ(ini.Text(),
            "[Settings]\r\n"
            "FormVersion=0\r\n"
            "ShowCmd=1\r\n"
            "Flags=0\r\n"
            "PixelsPerInch=96\r\n"
            "MinMaxPos(1024x768)=-1,-1,-1,-1\r\n"
            "MinMaxPos=-1,-1,-1,-1\r\n"
            "NormPos(1024x768)=35,38,810,686\r\n"
            "NormPos=35,38,810,686\r\n"
            "Visible=0\r\n"
            "AutoAdd_Checked=False\r\n"
            "URLLabel_Text=127.0.0.1\r\n"
            "PortLabel_Text=8000\r\n"
            "PasswordLabel_Text=vexmuldor\r\n"
            "SendFileName_Checked=True\r\n"
            "Loop_Checked=False\r\n"
            "CantRepeat_Checked=False\r\n"
            "Kalba_Text=lithuanian\r\n"
            "Trukme_Text=100\r\n"
            "\r\n"
            "[.Memo1_Lines]\r\n"
            "Count=10\r\n"
            "Item0=content-type:video/nsv\r\n"
            "Item1=icy-metadata:1\r\n"
            "Item2=icy-name:Tilpaxo\r\n"
            "Item3=icy-genre:Music\r\n"
            "Item4=icy-pub:0\r\n"
            "Item5=icy-br:400\r\n"
            "Item6=icy-url:http://127.0.0.1:8000/\r\n"
            "Item7=icy-irc:#random\r\n"
            "Item8=icy-icq:0\r\n"
            "Item9=icy-reset:1\r\n"
            "\r\n");
}

TEST(FormSettingsTest, EveryControlSurvivesARestart) {
  // The fields set here differ from the built-in values, since a key that got lost would otherwise
  // go unnoticed behind the default.
  StoredSettings changed;
  changed.autoAdd = true;
  changed.server = "radio.example";
  changed.port = "8010";
  changed.password = "s3cret";
  changed.headerLines = {"icy-name:Other"};
  changed.sendFileName = false;
  changed.loop = true;
  changed.cantRepeat = true;
  changed.language = "en";
  changed.subtitleDuration = "250";
  EXPECT_EQ(NextStart("", changed), changed);
}

TEST(FormSettingsTest, LiveTakeoverIsAKeyOfOurOwnWrittenOnlyOnceSet) {
  // Never set: the file is what it always was, without a section of ours.
  IniFile ini;
  CollectFormSettings(ini, Form(BuiltIn()));
  EXPECT_EQ(ini.Text().find("[Tilpaxo]"), std::string::npos);

  StoredSettings on;
  on.liveTakeover = true;
  const std::string onText = [&] {
    IniFile written;
    CollectFormSettings(written, Form(on));
    return written.Text();
  }();
  EXPECT_NE(onText.find("[Tilpaxo]\r\nLiveTakeover=True\r\n"), std::string::npos) << onText;
  EXPECT_TRUE(Apply(onText).stored.liveTakeover);
  // Turned off again, the key says so rather than vanishing.
  EXPECT_EQ(NextStart(onText, BuiltIn()), BuiltIn());
  // NextStart returns the values but not the text, so the collecting is repeated here to look at
  // the key itself.
  IniFile off = IniFile::Parse(onText);
  CollectFormSettings(off, Form(BuiltIn()));
  EXPECT_NE(off.Text().find("LiveTakeover=False"), std::string::npos);
  // Only "True" or "False" change it.
  EXPECT_FALSE(Apply("[Tilpaxo]\r\nLiveTakeover=yes\r\n").stored.liveTakeover);
  EXPECT_TRUE(Apply("[Tilpaxo]\r\nLiveTakeover=TRUE\r\n").stored.liveTakeover);
}

TEST(FormSettingsTest, TextsLoseTheirBlanksAtBothEnds) {
  StoredSettings typed = BuiltIn();
  typed.server = "  host \t";
  typed.port = " 8001 ";
  typed.password = " pass word  ";
  typed.language = "\ten ";
  typed.subtitleDuration = " 50";
  StoredSettings expected = BuiltIn();
  expected.server = "host";
  expected.port = "8001";
  expected.password = "pass word";
  expected.language = "en";
  expected.subtitleDuration = "50";
  EXPECT_EQ(NextStart("", typed), expected);
}

struct HeaderCase {
  const char* name;
  std::vector<std::string> typed;
  std::vector<std::string> nextStart;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type.
void PrintTo(const HeaderCase& c, std::ostream* os) {
  *os << c.name;
}

class HeaderLinesTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderLinesTest, ComeBackAfterARestart) {
  StoredSettings typed = BuiltIn();
  typed.headerLines = GetParam().typed;
  // The last run's lines are in the file: a cleared memo must not bring them back either.
  StoredSettings before = BuiltIn();
  before.headerLines = {"old:1", "old:2"};
  IniFile previous;
  CollectFormSettings(previous, Form(before));
  EXPECT_EQ(NextStart(previous.Text(), typed).headerLines, GetParam().nextStart);
}

// An empty memo cannot be told from one that was never stored: both give the built-in lines. An
// empty line, by contrast, keeps its place, and a line of blanks becomes empty. A line may hold
// equals signs because the first one ends the key: Item1==x= gives =x=. The lambda turns the names
// into test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderLinesTest,
    ::testing::Values(HeaderCase{"ClearedMemoBringsBackTheBuiltInLines", {}, BuiltIn().headerLines},
                      HeaderCase{"BlanksAtTheEndsAreStripped",
                                 {"  icy-name:A ", "\ticy-pub:1"},
                                 {"icy-name:A", "icy-pub:1"}},
                      HeaderCase{"EqualsSignsStayInTheLine",
                                 {"icy-url:http://h/?a=b=c", "=x="},
                                 {"icy-url:http://h/?a=b=c", "=x="}},
                      HeaderCase{"EmptyLinesKeepTheirPlace", {"", "a", "  "}, {"", "a", ""}}),
    [](const auto& param) { return std::string(param.param.name); });

struct CountCase {
  const char* name;
  std::string section;
  std::vector<std::string> lines;  // empty: the built-in lines stay
};

void PrintTo(const CountCase& c, std::ostream* os) {
  *os << c.name;
}

class HeaderCountTest : public ::testing::TestWithParam<CountCase> {};

TEST_P(HeaderCountTest, ReadsTheItemsCountSays) {
  const AppliedFormSettings applied = Apply(GetParam().section);
  EXPECT_TRUE(applied.outcome) << applied.outcome.error();
  // An empty lines member stands for the built-in list, as in the cases whose Count is zero,
  // negative, malformed or absent.
  const auto& expected = GetParam().lines.empty() ? BuiltIn().headerLines : GetParam().lines;
  EXPECT_EQ(applied.stored.headerLines, expected);
}

// Count decides how many items are read, and a missing one leaves an empty line: Count=3 with
// Item0 and Item2 gives a, empty, c. Item names must match apart from case, so Item01 is not
// Item1. In the last case the second section is the one that is read; it has no Count, so the
// Count=1 above it does not help. Unlike a malformed Flags or ShowCmd, a malformed Count is no
// error.
INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderCountTest,
    ::testing::Values(
        CountCase{"MissingItemsReadEmpty",
                  "[.Memo1_Lines]\r\nCount=3\r\nItem2=c\r\nItem0=a\r\n",
                  {"a", "", "c"}},
        CountCase{
            "ItemsPastCountIgnored", "[.Memo1_Lines]\r\nCount=1\r\nItem0=a\r\nItem1=b\r\n", {"a"}},
        CountCase{"KeysInAnyCaseLastWins",
                  "[.MEMO1_LINES]\r\ncount=2\r\nITEM0=a\r\nitem1=b\r\nItem0=A\r\n",
                  {"A", "b"}},
        CountCase{"OnlyTheExactItemName",
                  "[.Memo1_Lines]\r\nCount=2\r\nItem01=x\r\nItem+1=y\r\n",
                  {"", ""}},
        CountCase{
            "HexadecimalCount", "[.Memo1_Lines]\r\nCount=$2\r\nItem0=a\r\nItem1=b\r\n", {"a", "b"}},
        CountCase{"ZeroCountKeepsBuiltIn", "[.Memo1_Lines]\r\nCount=0\r\nItem0=a\r\n", {}},
        CountCase{"NegativeCountKeepsBuiltIn", "[.Memo1_Lines]\r\nCount=-3\r\nItem0=a\r\n", {}},
        CountCase{"MalformedCountKeepsBuiltIn", "[.Memo1_Lines]\r\nCount=two\r\nItem0=a\r\n", {}},
        CountCase{"NoCountKeepsBuiltIn", "[.Memo1_Lines]\r\nItem0=a\r\n", {}},
        CountCase{"OnlyTheLastSectionCounts",
                  "[.Memo1_Lines]\r\nCount=1\r\nItem0=a\r\n[.memo1_lines]\r\nItem0=b\r\n",
                  {}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(FormSettingsTest, AHugeCountIsCapped) {
  // Without a cap this Count would ask for more than two thousand million lines. Item9999 is the
  // last one read, so the list holds 10000 lines and Item10000 is left out.
  const AppliedFormSettings applied =
      Apply("[.Memo1_Lines]\r\nCount=2147483647\r\nItem0=a\r\nItem9999=z\r\nItem10000=past\r\n");
  ASSERT_EQ(applied.stored.headerLines.size(), static_cast<size_t>(kMaxStoredHeaderLines));
  EXPECT_EQ(applied.stored.headerLines.front(), "a");
  EXPECT_EQ(applied.stored.headerLines.back(), "z");
}

// Two results are needed to tell setting from leaving alone: FALSE gives off from both states,
// while yes gives off from off and on from on, so it changed nothing.
struct CheckCase {
  const char* value;
  bool fromOff;  // the box after applying when it was off
  bool fromOn;   // ... and when it was on
};

void PrintTo(const CheckCase& c, std::ostream* os) {
  *os << c.value;
}

class CheckBoxValueTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckBoxValueTest, OnlyTrueOrFalseInAnyCaseChangeTheBox) {
  // Goes by the table, so a check box row added there is tested without a change here.
  for (const StoredProperty& row : kStoredProperties) {
    if (row.kind != StoredProperty::Kind::CheckBox) continue;
    SCOPED_TRACE(row.key);
    const IniFile ini =
        IniFile::Parse("[SETTINGS]\r\n" + std::string(row.key) + "=" + GetParam().value + "\r\n");
    for (const bool before : {false, true}) {
      StoredSettings current = BuiltIn();
      current.*row.check = before;
      const StoredSettings after = ApplyStoredSettings(ini, current);
      EXPECT_EQ(after.*row.check, before ? GetParam().fromOn : GetParam().fromOff);
      // No other row moved.
      StoredSettings others = after;
      // With this box put back, comparing the whole structure covers the remaining fields at once.
      others.*row.check = before;
      EXPECT_EQ(others, current);
    }
  }
}

// Letter case is ignored, but the word must match whole: True followed by a full stop leaves the
// box as it was, and so does an empty value or 1.
INSTANTIATE_TEST_SUITE_P(
    Values, CheckBoxValueTest,
    ::testing::Values(CheckCase{"True", true, true}, CheckCase{"tRUE", true, true},
                      CheckCase{"FALSE", false, false}, CheckCase{"false", false, false},
                      CheckCase{"yes", false, true}, CheckCase{"Y", false, true},
                      CheckCase{"1", false, true}, CheckCase{"", false, true},
                      CheckCase{"True.", false, true}));

TEST(FormSettingsTest, MissingKeysLeaveTheControlsAsTheyAre) {
  StoredSettings current = BuiltIn();
  // Both values differ from the built-in ones, so the test tells keeping the current value from
  // falling back to the default. The Loop_Checked=False in the file stands in another section and
  // must not count.
  current.server = "typed before";
  current.loop = true;
  const AppliedFormSettings applied = ApplyFormSettings(
      IniFile::Parse("[Settings]\r\nKalba_Text= en \r\n[other]\r\nLoop_Checked=False\r\n"), kScreen,
      StartPlacement(), current);
  StoredSettings expected = current;
  expected.language = "en";
  EXPECT_EQ(applied.stored, expected);
}

TEST(FormSettingsTest, PositionsStoredForAnotherResolutionAreNotRestored) {
  const std::string file =
      "[Settings]\r\nShowCmd=3\r\nNormPos=10,20,500,400\r\nKalba_Text=en\r\nPixelsPerInch=";
  const AppliedFormSettings other = Apply(file + "120\r\n");
  EXPECT_TRUE(other.outcome) << other.outcome.error();
  // 120 does not match the screen's 96, so the position is dropped, while the show state and the
  // controls are still applied.
  EXPECT_FALSE(other.placement.has_value());
  EXPECT_EQ(other.state, ShowState::Maximised);
  EXPECT_EQ(other.stored.language, "en");

  const AppliedFormSettings same = Apply(file + "96\r\n");
  ASSERT_TRUE(same.placement.has_value());
  EXPECT_EQ(same.placement->normal, (PlacementRect{10, 20, 500, 400}));
  // Missing, PixelsPerInch is taken to be the screen's.
  ASSERT_TRUE(Apply("[Settings]\r\nNormPos=10,20,500,400\r\n").placement.has_value());
}

TEST(FormSettingsTest, APositionIsKeptPerScreenSize) {
  // The key with the screen's size is preferred and the plain one is the fallback. At 1024x768 the
  // third word, 7, becomes maximisedX; at 1280x1024, which has no key, the plain line's first
  // word, 3, becomes minimisedX.
  const std::string file =
      "[Settings]\r\nNormPos(1024x768)=1,2,301,202\r\nNormPos=5,6,405,306\r\n"
      "MinMaxPos(1024x768)=-1,-1,7,8\r\nMinMaxPos=3,4,5,6\r\n";
  const AppliedFormSettings small = Apply(file, {1024, 768, 96});
  ASSERT_TRUE(small.placement.has_value());
  EXPECT_EQ(small.placement->normal, (PlacementRect{1, 2, 301, 202}));
  EXPECT_EQ(small.placement->maximisedX, 7);
  const AppliedFormSettings large = Apply(file, {1280, 1024, 96});
  ASSERT_TRUE(large.placement.has_value());
  EXPECT_EQ(large.placement->normal, (PlacementRect{5, 6, 405, 306}));
  EXPECT_EQ(large.placement->minimisedX, 3);

  // Collecting on another screen adds that screen's key and keeps the first one.
  IniFile ini = IniFile::Parse(file);
  CollectedForm form = Form(BuiltIn());
  form.screen = {1920, 1080, 96};
  form.placement.normal = {100, 100, 875, 748};
  CollectFormSettings(ini, form);
  // The plain key follows the screen collected last, while the 1024x768 key still holds the old
  // position.
  EXPECT_EQ(ini.ReadOr("Settings", "NormPos(1024x768)", ""), "1,2,301,202");
  EXPECT_EQ(ini.ReadOr("Settings", "NormPos(1920x1080)", ""), "100,100,875,748");
  EXPECT_EQ(ini.ReadOr("Settings", "NormPos", ""), "100,100,875,748");
}

struct PositionCase {
  const char* name;
  std::string keys;
  bool applied;
  WindowPlacement placement;
};

void PrintTo(const PositionCase& c, std::ostream* os) {
  *os << c.name;
}

class PositionWordsTest : public ::testing::TestWithParam<PositionCase> {};

TEST_P(PositionWordsTest, FillsMissingWordsFromTheDefaults) {
  const AppliedFormSettings applied = Apply("[Settings]\r\n" + GetParam().keys);
  EXPECT_TRUE(applied.outcome) << applied.outcome.error();
  ASSERT_EQ(applied.placement.has_value(), GetParam().applied);
  if (GetParam().applied) {
    EXPECT_EQ(*applied.placement, GetParam().placement);
  }
}

WindowPlacement Placed(int flags, int minX, int minY, int maxX, int maxY, PlacementRect normal) {
  return {flags, minX, minY, maxX, maxY, normal};
}

// Words of NormPos that are missing or malformed come from StartPlacement, those of MinMaxPos
// become 0: NormPos=10,x gives 10, 38, 810, 686, and MinMaxPos=9 gives 9, 0, 0, 0. A run of blanks
// and commas is one separator. Hexadecimal works with $ or 0x, so $10 is 16 and 0x20 is 32. A left
// edge of 500 with a right edge of 500 drops the whole placement, and Flags alone does not make
// one.
INSTANTIATE_TEST_SUITE_P(
    Cases, PositionWordsTest,
    ::testing::Values(
        PositionCase{"BlanksAndCommasSeparate", "NormPos= 1 ,,2  3,4\r\nMinMaxPos=5 6,7,8\r\n",
                     true, Placed(0, 5, 6, 7, 8, {1, 2, 3, 4})},
        PositionCase{"MissingAndMalformedWords", "NormPos=10,x\r\nMinMaxPos=9\r\nFlags=2\r\n", true,
                     Placed(2, 9, 0, 0, 0, {10, 38, 810, 686})},
        PositionCase{"OnlyMinMaxGiven", "MinMaxPos=1,2,3,4\r\n", true,
                     Placed(0, 1, 2, 3, 4, {35, 38, 810, 686})},
        PositionCase{"HexadecimalWords", "NormPos=$10,0x20,$100,$200\r\n", true,
                     Placed(0, 0, 0, 0, 0, {16, 32, 256, 512})},
        PositionCase{"LeftNotBeforeRight", "NormPos=500,0,500,400\r\n", false, {}},
        PositionCase{"NoPositionAtAll", "Flags=2\r\nPixelsPerInch=96\r\n", false, {}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(FormSettingsTest, ShowCmdValues) {
  // 2, 6 and 7 mean minimised and 3 means maximised; the other values tried, 0 and a negative one
  // among them, give the normal state.
  const std::pair<const char*, ShowState> cases[] = {
      {"", ShowState::Normal},     {"1", ShowState::Normal},    {"5", ShowState::Normal},
      {"9", ShowState::Normal},    {"2", ShowState::Minimised}, {"6", ShowState::Minimised},
      {"7", ShowState::Minimised}, {"3", ShowState::Maximised}, {"0", ShowState::Normal},
      {"4", ShowState::Normal},    {"-2", ShowState::Normal},   {"$3", ShowState::Maximised}};
  for (const auto& [value, state] : cases) {
    SCOPED_TRACE(value);
    const AppliedFormSettings applied = Apply(std::string("[Settings]\r\nShowCmd=") + value);
    EXPECT_TRUE(applied.outcome) << applied.outcome.error();
    EXPECT_EQ(applied.state, state);
  }
  EXPECT_EQ(Apply("[Settings]\r\nFlags=1\r\n").state, ShowState::Normal);
}

struct MalformedCase {
  const char* key;
  bool placementApplied;  // what was read before the bad key still counts
};

void PrintTo(const MalformedCase& c, std::ostream* os) {
  *os << c.key;
}

class MalformedIntegerTest : public ::testing::TestWithParam<MalformedCase> {};

// The expected results show the order of work. The position is applied before ShowCmd is read, so
// a bad ShowCmd keeps it although that key stands earlier in the file. The controls come after
// both, so Kalba_Text=en and the header line do not take effect.
TEST_P(MalformedIntegerTest, StopsApplyingWithTheErrorText) {
  std::string file =
      "[Settings]\r\nFormVersion=0\r\nShowCmd=3\r\nFlags=0\r\nPixelsPerInch=96\r\n"
      "NormPos=1,2,301,202\r\nKalba_Text=en\r\n[.Memo1_Lines]\r\nCount=1\r\nItem0=x\r\n";
  const std::string key = std::string(GetParam().key) + "=";
  // Replaces the key and its old value up to the CR, so Flags=0 becomes Flags=abc and the line end
  // stays.
  file.replace(file.find(key), file.find('\r', file.find(key)) - file.find(key), key + "abc");
  const AppliedFormSettings applied = Apply(file);
  EXPECT_EQ(FailureOf(applied.outcome), "'abc' is not a valid integer value");
  EXPECT_EQ(applied.placement.has_value(), GetParam().placementApplied);
  EXPECT_EQ(applied.state, ShowState::Normal);
  EXPECT_EQ(applied.stored, BuiltIn());
}

INSTANTIATE_TEST_SUITE_P(Keys, MalformedIntegerTest,
                         ::testing::Values(MalformedCase{"FormVersion", false},
                                           MalformedCase{"Flags", false},
                                           MalformedCase{"PixelsPerInch", false},
                                           MalformedCase{"ShowCmd", true}),
                         [](const auto& param) { return std::string(param.param.key); });

TEST(FormSettingsTest, IntegersThatAreNotReadCannotFail) {
  // PixelsPerInch is read only when a position is stored; an empty integer reads as 0.
  const AppliedFormSettings applied =
      Apply("[Settings]\r\nPixelsPerInch=abc\r\nFormVersion=\r\nFlags=\r\nKalba_Text=en\r\n");
  EXPECT_TRUE(applied.outcome) << applied.outcome.error();
  // The controls are applied after the integers, so this value shows that reading got past them.
  EXPECT_EQ(applied.stored.language, "en");
}

TEST(FormSettingsTest, NegativeFormVersionAppliesNothing) {
  // A version below zero is not an error: the outcome is good, yet the position, the state and the
  // check box in the file are ignored.
  const AppliedFormSettings applied = Apply(
      "[Settings]\r\nFormVersion=-1\r\nShowCmd=3\r\nNormPos=1,2,301,202\r\nLoop_Checked=True\r\n");
  EXPECT_TRUE(applied.outcome) << applied.outcome.error();
  EXPECT_FALSE(applied.placement.has_value());
  EXPECT_EQ(applied.state, ShowState::Normal);
  EXPECT_EQ(applied.stored, BuiltIn());
}

TEST(FormSettingsTest, CollectsStateAndWhetherItWasAtACloseRequest) {
  IniFile ini;
  CollectedForm form = Form(BuiltIn());
  form.state = ShowState::Minimised;
  form.placement.flags = kRestoreToMaximised;
  form.atCloseRequest = false;
  CollectFormSettings(ini, form);
  EXPECT_EQ(ini.ReadOr("Settings", "ShowCmd", ""), "2");
  EXPECT_EQ(ini.ReadOr("Settings", "Flags", ""), "2");
  // Visible is 1 when the form is collected outside a close request and 0 during one.
  EXPECT_EQ(ini.ReadOr("Settings", "Visible", ""), "1");
  form.state = ShowState::Maximised;
  CollectFormSettings(ini, form);
  EXPECT_EQ(ini.ReadOr("Settings", "ShowCmd", ""), "3");
  EXPECT_EQ(Apply(ini.Text()).state, ShowState::Maximised);
}

TEST(FormSettingsTest, AHandMadeFileKeepsWhatTheProgramDoesNotKnow) {
  // Comment lines and the line before the first section do not survive, and blanks around the
  // equals sign go. Of the two language keys the last is the one that is read, and also the one
  // that is rewritten; the first stays as de.
  const std::string handMade =
      "; written by hand\r\n"
      "stray=before any section\r\n"
      "[Extra]\r\n"
      "  Colour = blue  \r\n"
      "free text line\r\n"
      "\r\n"
      "[SETTINGS]\r\n"
      "kalba_text=de\r\n"
      "MyKey=mine\r\n"
      "Kalba_Text=fr\r\n"
      "; gone\r\n"
      "[.Memo1_Lines]\r\n"
      "Count=1\r\n"
      "Item0=icy-name:Hand\r\n"
      "[.Memo1_LinesOld]\r\n"
      "Count=9\r\n"
      "[Tail]\r\n"
      "x=1\r\n";
  const AppliedFormSettings applied = Apply(handMade);
  EXPECT_EQ(applied.stored.language, "fr");
  EXPECT_EQ(applied.stored.headerLines, std::vector<std::string>{"icy-name:Hand"});

  IniFile ini = IniFile::Parse(handMade);
  StoredSettings stored = applied.stored;
  stored.language = "lt";
  CollectFormSettings(ini, Form(stored));
  // Section and key names match without regard to case and keep the spelling of the file; new keys
  // go to the end of their section. The header section is removed and written anew behind [Tail].
  // [.Memo1_LinesOld], whose name begins the same way, is absent from the result as well.
  EXPECT_EQ(ini.Text(),
            "[Extra]\r\n"
            "Colour=blue\r\n"
            "free text line\r\n"
            "\r\n"
            "[SETTINGS]\r\n"
            "kalba_text=de\r\n"
            "MyKey=mine\r\n"
            "Kalba_Text=lt\r\n"
            "FormVersion=0\r\n"
            "ShowCmd=1\r\n"
            "Flags=0\r\n"
            "PixelsPerInch=96\r\n"
            "MinMaxPos(1024x768)=-1,-1,-1,-1\r\n"
            "MinMaxPos=-1,-1,-1,-1\r\n"
            "NormPos(1024x768)=35,38,810,686\r\n"
            "NormPos=35,38,810,686\r\n"
            "Visible=0\r\n"
            "AutoAdd_Checked=False\r\n"
            "URLLabel_Text=127.0.0.1\r\n"
            "PortLabel_Text=8000\r\n"
            "PasswordLabel_Text=vexmuldor\r\n"
            "SendFileName_Checked=True\r\n"
            "Loop_Checked=False\r\n"
            "CantRepeat_Checked=False\r\n"
            "Trukme_Text=100\r\n"
            "\r\n"
            "[Tail]\r\n"
            "x=1\r\n"
            "\r\n"
            "[.Memo1_Lines]\r\n"
            "Count=1\r\n"
            "Item0=icy-name:Hand\r\n"
            "\r\n");
}

}  // namespace
}  // namespace tilpaxo
