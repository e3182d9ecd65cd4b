/*
 * Checks how a list of arguments becomes either a CommandLine or a usage error with a message. A
 * table of short command lines covers the action and part of the message, with each result folded
 * into one local enumeration so that errors and parsed actions compare alike. The tests after it
 * look at the parsed fields: defaults, both ways of writing a value, paths made absolute, and
 * repeated options. The last one searches the usage text. The parser is called directly with
 * vectors, without a program name in front, and no window or station is involved.
 */
#include "host/command_line.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace tilpaxo {
namespace {

// What a command line comes to: one of the parsed actions, or a usage error.
enum class Action { Run, Help, Version, UsageError };

Action ActionOf(const Result<CommandLine>& line) {
  // An error holds no CommandLine, so this must be tested before the result is dereferenced.
  if (!line) return Action::UsageError;
  switch (line->action) {
    case CommandLine::Action::Help:
      return Action::Help;
    case CommandLine::Action::Version:
      return Action::Version;
    // Run leaves the switch for the return at the end. There is no default label, so a compiler
    // that warns about unhandled enumerators can point here when an action is added.
    case CommandLine::Action::Run:
      break;
  }
  return Action::Run;
}

// The command line that must parse; a usage error fails the test with its message.
CommandLine Parsed(const std::vector<std::string>& args) {
  // ASSERT_TRUE needs a function that returns void, so EXPECT_TRUE records the failure and a
  // default CommandLine is handed back in place of the missing one. The error text is read only
  // when the check fails.
  const Result<CommandLine> line = ParseCommandLine(args);
  EXPECT_TRUE(line) << line.error();
  return line.value_or(CommandLine{});
}

// One row of the table. The message is matched by a part of it, so its other words can change
// without touching the row; it stays empty where no error is expected.
struct ParseCase {
  std::vector<std::string> args;
  Action action;
  std::string errorContains;  // for usage errors
};
// The brackets make empty arguments and blanks visible in a failure: the port with a leading space
// prints as [ 8000].
void PrintTo(const ParseCase& c, std::ostream* os) {
  for (const std::string& arg : c.args) *os << "[" << arg << "]";
}

class ParseActionTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseActionTest, GivesActionAndMessage) {
  const ParseCase& c = GetParam();
  const Result<CommandLine> line = ParseCommandLine(c.args);
  // The error is read only if there is one, because a parsed result has none to show.
  EXPECT_EQ(ActionOf(line), c.action) << (line ? "" : line.error());
  // Both conditions are needed: without an error there is no message to search, and an error
  // nobody expected has already failed the check above.
  if (!line && c.action == Action::UsageError) {
    EXPECT_NE(line.error().find(c.errorContains), std::string::npos) << line.error();
  }
}

// Ports must be plain digits from 1 to 65534, so 0, 65535, a sign, a leading blank and trailing
// letters get the same message. An empty value is refused for --server and --settings but accepted
// for --language. A headless run needs something to queue: a file, a playlist or an --auto-add
// directory will do, while --help asks for none of them. Some options depend on others:
// --live-port and --live-takeover need --wait-for-live, which itself needs --headless. A duration
// may be written in hexadecimal with a dollar sign.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseActionTest,
    ::testing::Values(
        ParseCase{{"--help"}, Action::Help, ""}, ParseCase{{"-h"}, Action::Help, ""},
        ParseCase{{"--version"}, Action::Version, ""},
        ParseCase{{"--headless", "a.nsv"}, Action::Run, ""},
        ParseCase{{"--headless", "--help"}, Action::Help, ""},
        // Without --headless the window opens, also with nothing to queue; its fields take the
        // place of the headless options.
        ParseCase{{"a.nsv"}, Action::Run, ""}, ParseCase{{}, Action::Run, ""},
        ParseCase{{"--playlist", "p", "a.nsv"}, Action::Run, ""},
        ParseCase{{"a.nsv", "--server", "h"}, Action::UsageError, "--server needs --headless"},
        ParseCase{{"--loop", "a.nsv"}, Action::UsageError, "--loop needs --headless"},
        ParseCase{{"--bogus"}, Action::UsageError, "unknown option --bogus"},
        ParseCase{{"--headless"}, Action::UsageError, "FILE"},
        ParseCase{{"--headless", "--bogus", "a.nsv"}, Action::UsageError, "unknown option --bogus"},
        ParseCase{{"--headless", "-x", "a.nsv"}, Action::UsageError, "unknown option -x"},
        // Only whole names: no abbreviations, no short options run together.
        ParseCase{{"--headless", "--head", "a.nsv"}, Action::UsageError, "unknown option --head"},
        ParseCase{{"--headless", "--pass=x", "a.nsv"}, Action::UsageError, "unknown option --pass"},
        ParseCase{{"-hh"}, Action::UsageError, "unknown option -hh"},
        ParseCase{{"-h=1"}, Action::UsageError, "unknown option -h=1"},
        ParseCase{{"--headless", "a.nsv", "--server"}, Action::UsageError, "--server"},
        ParseCase{{"--headless", "--server=", "a.nsv"}, Action::UsageError, "--server"},
        ParseCase{{"--headless", "a.nsv", "--port"}, Action::UsageError, "--port"},
        ParseCase{{"--headless", "--port", "0", "a.nsv"}, Action::UsageError, "1 to 65534"},
        ParseCase{{"--headless", "--port", "65535", "a.nsv"}, Action::UsageError, "1 to 65534"},
        ParseCase{{"--headless", "--port", "80x", "a.nsv"}, Action::UsageError, "1 to 65534"},
        ParseCase{{"--headless", "--port", "-1", "a.nsv"}, Action::UsageError, "1 to 65534"},
        ParseCase{{"--headless", "--port", " 8000", "a.nsv"}, Action::UsageError, "1 to 65534"},
        ParseCase{{"--headless", "--loop=yes", "a.nsv"}, Action::UsageError, "takes no value"},
        ParseCase{
            {"--headless", "a.nsv", "--password-file"}, Action::UsageError, "--password-file"},
        ParseCase{{"--headless", "a.nsv", "--headers"}, Action::UsageError, "--headers"},
        ParseCase{{"--headless", "--auto-add", "d", "a.nsv"}, Action::Run, ""},
        ParseCase{{"--headless", "--auto-add", "d"}, Action::Run, ""},
        ParseCase{{"--headless", "a.nsv", "--auto-add"}, Action::UsageError, "--auto-add"},
        ParseCase{{"--headless", "--settings", "s.ini", "a.nsv"}, Action::Run, ""},
        ParseCase{{"--headless", "a.nsv", "--settings"}, Action::UsageError, "--settings"},
        ParseCase{{"--headless", "--settings=", "a.nsv"}, Action::UsageError, "--settings"},
        ParseCase{{"--headless", "--no-repeat", "a.nsv"}, Action::Run, ""},
        ParseCase{{"--headless", "--no-repeat=1", "a.nsv"}, Action::UsageError, "takes no value"},
        ParseCase{{"--headless", "--playlist", "p"}, Action::Run, ""},
        ParseCase{{"--headless", "a.nsv", "--playlist"}, Action::UsageError, "--playlist"},
        ParseCase{{"--headless", "--language=", "a.nsv"}, Action::Run, ""},
        ParseCase{{"--headless", "a.nsv", "--language"}, Action::UsageError, "--language"},
        ParseCase{{"--headless", "--subtitle-duration", "$7F", "a.nsv"}, Action::Run, ""},
        ParseCase{{"--headless", "--subtitle-duration", "5s", "a.nsv"},
                  Action::UsageError,
                  "--subtitle-duration needs a number"},
        ParseCase{{"--headless", "--subtitle-duration=", "a.nsv"},
                  Action::UsageError,
                  "--subtitle-duration needs a number"},
        ParseCase{
            {"--headless", "a.nsv", "--subtitle-duration"}, Action::UsageError, "needs a number"},
        ParseCase{{"--headless", "--wait-for-live", "a.nsv"}, Action::Run, ""},
        ParseCase{
            {"--headless", "--wait-for-live=1", "a.nsv"}, Action::UsageError, "takes no value"},
        ParseCase{{"--headless", "--wait-for-live", "--live-port", "65535", "a.nsv"},
                  Action::UsageError,
                  "--live-port needs a number from 1 to 65534"},
        ParseCase{{"--headless", "--wait-for-live", "--live-port=5k", "a.nsv"},
                  Action::UsageError,
                  "--live-port needs a number from 1 to 65534"},
        ParseCase{{"--headless", "a.nsv", "--wait-for-live", "--live-port"},
                  Action::UsageError,
                  "--live-port needs a number"},
        ParseCase{{"--headless", "--live-port", "6000", "a.nsv"},
                  Action::UsageError,
                  "--live-port needs --wait-for-live"},
        ParseCase{{"--headless", "--wait-for-live", "--live-takeover", "a.nsv"}, Action::Run, ""},
        ParseCase{{"--headless", "--live-takeover", "a.nsv"},
                  Action::UsageError,
                  "--live-takeover needs --wait-for-live"},
        ParseCase{{"--headless", "--wait-for-live", "--live-takeover=1", "a.nsv"},
                  Action::UsageError,
                  "takes no value"},
        ParseCase{{"--wait-for-live", "--live-takeover", "a.nsv"},
                  Action::UsageError,
                  "needs --headless"}));

// Both spellings are tried because they reach the parser differently: in the joined one the value
// is part of the same argument as the option's name, so a message quoting the whole argument would
// repeat it.
TEST(ParseCommandLineTest, PasswordOptionIsRefusedWithoutEchoingIt) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--headless", "--password", "Sekr3t", "a.nsv"},
        std::vector<std::string>{"--headless", "--password=Sekr3t", "a.nsv"}}) {
    const Result<CommandLine> line = ParseCommandLine(args);
    ASSERT_FALSE(line);
    // The message has to lead the user to the option that takes the password from a file.
    EXPECT_NE(line.error().find("--password-file"), std::string::npos) << line.error();
    EXPECT_EQ(line.error().find("Sekr3t"), std::string::npos) << line.error();
  }
}

// Options that carry a value stay unset rather than empty, so the setup can leave the window's own
// value in place where nothing was given.
TEST(ParseCommandLineTest, OptionsNotGivenLeaveTheWindowsValues) {
  const CommandLine line = Parsed({"--headless", "/v/a.nsv"});
  ASSERT_EQ(line.action, CommandLine::Action::Run);
  EXPECT_TRUE(line.headless);
  EXPECT_FALSE(line.server.has_value());
  EXPECT_FALSE(line.port.has_value());
  EXPECT_FALSE(line.passwordFile.has_value());
  EXPECT_FALSE(line.headersFile.has_value());
  EXPECT_FALSE(line.settingsFile.has_value());
  EXPECT_FALSE(line.loop);
  // The title is sent by default; the matching option, --no-title, switches it off.
  EXPECT_TRUE(line.sendTitle);
  EXPECT_FALSE(line.waitForLive);
  // The live port has its default even when --wait-for-live is absent, so it is a plain number and
  // not an optional one.
  EXPECT_EQ(line.livePort, 5000);
  EXPECT_FALSE(line.liveTakeover);
  EXPECT_EQ(line.files, std::vector<std::string>{"/v/a.nsv"});
}

// Mixes values written with a blank and with an equals sign, and puts options before and after one
// another and ahead of the files. --live-port stands before the --wait-for-live it depends on, so
// such needs can be judged only once the whole line has been read. After the bare double dash
// everything is a file, even a name that begins with dashes.
TEST(ParseCommandLineTest, TakesEveryOptionInBothForms) {
  const CommandLine line = Parsed(
      {"--server", "example.test", "--headless", "--port=9000", "--password-file", "/p",
       "--headers=/h", "--loop", "--no-title", "--settings", "conf/my.ini", "--live-port=6000",
       "--wait-for-live", "--live-takeover", "/v/a.nsv", "--", "--odd name.nsv", "/v/b.nsv"});
  ASSERT_EQ(line.action, CommandLine::Action::Run);
  EXPECT_EQ(line.server, "example.test");
  // The port is checked as a number but kept as text, ready for an edit field, while the live port
  // further down is compared as a number.
  EXPECT_EQ(line.port, "9000");
  EXPECT_EQ(line.passwordFile, "/p");
  EXPECT_EQ(line.headersFile, "/h");
  EXPECT_TRUE(line.loop);
  EXPECT_FALSE(line.sendTitle);
  EXPECT_TRUE(line.waitForLive);
  EXPECT_EQ(line.livePort, 6000);
  EXPECT_TRUE(line.liveTakeover);
  // The expected paths are built from the directory the test runs in. The settings file and the
  // queued files are fixed to it at parsing, so a later change of the current directory, as the
  // picker makes, does not move them.
  const std::string cwd = std::filesystem::current_path().string();
  EXPECT_EQ(line.settingsFile, cwd + "/conf/my.ini");
  EXPECT_EQ(line.files,
            (std::vector<std::string>{"/v/a.nsv", cwd + "/--odd name.nsv", "/v/b.nsv"}));
}

// Files keep the order of the arguments and are not sorted. A single dash is an ordinary file name
// here, neither an option nor a sign for standard input.
TEST(ParseCommandLineTest, RelativeFilesBecomeAbsoluteAndOrderIsKept) {
  const CommandLine line = Parsed({"--headless", "b.nsv", "dir/a.nsv", "-"});
  ASSERT_EQ(line.action, CommandLine::Action::Run);
  const std::string cwd = std::filesystem::current_path().string();
  EXPECT_EQ(line.files, (std::vector<std::string>{cwd + "/b.nsv", cwd + "/dir/a.nsv", cwd + "/-"}));
}

// Repeating an option is no error; the second value replaces the first. The values 1 and 65534 are
// also the two ends of the accepted range.
TEST(ParseCommandLineTest, LaterValueWins) {
  const CommandLine line = Parsed({"--headless", "--port", "1", "--port", "65534", "a.nsv"});
  ASSERT_EQ(line.action, CommandLine::Action::Run);
  EXPECT_EQ(line.port, "65534");
}

// Each entry is looked for as plain text anywhere in the usage. The settings path is handed in by
// the caller and must appear exactly as given.
TEST(UsageTextTest, NamesEveryOptionAndTheSettingsFile) {
  const std::string text = UsageText("Tilpaxo", "/home/u/.config/tilpaxo/Tilpaxo.ini");
  for (const char* option :
       {"--headless", "--server", "--port", "--password-file", "--headers", "--loop", "--no-title",
        "--help", "--version", "--language", "--subtitle-duration", "--settings", "--wait-for-live",
        "--live-port", "/home/u/.config/tilpaxo/Tilpaxo.ini"}) {
    // The entry is added to the message so that a failure tells which one is missing.
    EXPECT_NE(text.find(option), std::string::npos) << option;
  }
}

}  // namespace
}  // namespace tilpaxo
