// The man pages against the programs' own --help, and as roff that man reads without warnings.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "option_lists.h"
#include "run_command.h"

namespace tilpaxo::testing {
namespace {

// Joins the names in the set's sorted order, with a blank only between two names; an empty set
// gives "(none)", so that a failure message still shows something.
std::string Joined(const std::set<std::string>& options) {
  std::string text;
  for (const std::string& option : options) text += (text.empty() ? "" : " ") + option;
  return text.empty() ? "(none)" : text;
}

// One program under test. The name becomes part of the generated tests' names, so it must be
// unique and hold only letters, digits and underscores.
struct Program {
  std::string name;
  std::string binary;
  std::string manPage;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in Program's namespace;
// without it a parameter is printed as raw bytes.
void PrintTo(const Program& program, std::ostream* out) {
  *out << program.name;
}

class ManPageTest : public ::testing::TestWithParam<Program> {};

TEST_P(ManPageTest, DescribesEveryOptionThatHelpLists) {
  const Program& program = GetParam();
  const CommandResult help = RunCommand({program.binary, "--help"});
  ASSERT_EQ(help.exitCode, 0) << help.err;
  const std::string roff = ReadWholeFile(program.manPage);
  ASSERT_FALSE(roff.empty()) << program.manPage;

  // Two empty sets would compare as equal, so this first shows that the parser recognised
  // something in the help text.
  EXPECT_TRUE(OptionsInHelp(help.out).count("--help")) << help.out;
  const OptionDifference difference = CompareOptions(help.out, roff);
  EXPECT_TRUE(difference.onlyInHelp.empty())
      << program.name << " --help lists options that " << program.manPage
      << " does not describe: " << Joined(difference.onlyInHelp);
  EXPECT_TRUE(difference.onlyInMan.empty())
      << program.manPage << " describes options that " << program.name
      << " --help does not list: " << Joined(difference.onlyInMan);
}

TEST_P(ManPageTest, HasTheSectionsOfAProgramsManual) {
  const std::set<std::string> sections = ManPageSections(ReadWholeFile(GetParam().manPage));
  // Titles are compared whole, with quotes already taken out by ManPageSections; further sections
  // in the page are no failure.
  for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS",
                              "ENVIRONMENT", "FILES", "SIGNALS", "EXAMPLES", "SEE ALSO"}) {
    EXPECT_TRUE(sections.count(section)) << GetParam().manPage << " has no section " << section;
  }
}

TEST_P(ManPageTest, ManFormatsItWithoutWarnings) {
  if (FindInPath("man").empty()) GTEST_SKIP() << "man is not installed";
  // -l takes the argument as a file instead of looking up a page by name, and MANWIDTH fixes the
  // line width. With MAN_KEEP_FORMATTING set, man would leave formatting codes in captured output,
  // where the search for EXAMPLES could miss the heading.
  const CommandResult shown =
      RunCommand({"man", "--warnings", "-E", "UTF-8", "-l", GetParam().manPage},
                 {{"MANWIDTH", "80"}, {"MAN_KEEP_FORMATTING", std::nullopt}});
  EXPECT_EQ(shown.exitCode, 0);
  // man can exit with 0 although it warned; the warnings go to stderr, so that must be empty too.
  EXPECT_EQ(shown.err, "");
  EXPECT_NE(shown.out.find("EXAMPLES"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, ManPageTest,
    ::testing::Values(Program{"Tilpaxo", TILPAXO_EXE, TILPAXO_MAN_DIR "/Tilpaxo.1"},
                      Program{"nsvmux", NSVMUX_EXE, TILPAXO_MAN_DIR "/nsvmux.1"}),
    [](const auto& param) { return param.param.name; });

TEST(ManPageTest, TilpaxoNamesItsPasswordVariableAndSettingsFile) {
  const std::string roff = ReadWholeFile(TILPAXO_MAN_DIR "/Tilpaxo.1");
  // Each search below starts at its section's heading, so a mention earlier in the page does not
  // count.
  const size_t environment = roff.find(".SH ENVIRONMENT");
  const size_t files = roff.find(".SH FILES");
  ASSERT_NE(environment, std::string::npos);
  ASSERT_NE(files, std::string::npos);
  EXPECT_NE(roff.find("TILPAXO_PASSWORD", environment), std::string::npos);
  EXPECT_NE(roff.find("tilpaxo/Tilpaxo.ini", files), std::string::npos);
}

// The comparison itself must notice what it is there for: an option added to --help without a
// man entry, an entry removed from the page, and an entry left after its option went away.
TEST(OptionComparisonTest, NoticesOptionsThatOnlyOneSideHas) {
  const std::string help =
      "Usage: prog [OPTIONS]\n"
      "  --server HOST         the server\n"
      "                        (more about --server)\n"
      "  -h, --help            show this text\n";
  // The --port in the body text must not count as described, since only the line after a .TP is
  // read; the tag "0" under EXIT STATUS yields no option at all.
  const std::string roff =
      ".SH OPTIONS\n.TP\n.BI \\-\\-server \" HOST\"\nThe server; see also \\-\\-port.\n"
      ".TP\n.BR \\-h \", \" \\-\\-help\nShow the options.\n.SH EXIT STATUS\n.TP\n.B 0\nDone.\n";
  struct Case {
    const char* what;
    std::string help;
    std::string roff;
    std::set<std::string> onlyInHelp;
    std::set<std::string> onlyInMan;
  };
  // The third case cuts the page from its second .TP up to EXIT STATUS, which leaves only --server
  // described. The last one cuts the help text before "  -h", which leaves only --server listed.
  const Case cases[] = {
      {"the same options", help, roff, {}, {}},
      {"a new option in --help",
       help + "  --wait-for-live       wait\n",
       roff,
       {"--wait-for-live"},
       {}},
      {"an entry missing from the page",
       help,
       roff.substr(0, roff.find(".TP\n.BR")) + roff.substr(roff.find(".SH EXIT")),
       {"--help"},
       {}},
      {"an entry whose option is gone", help.substr(0, help.find("  -h")), roff, {}, {"--help"}},
  };
  for (const Case& c : cases) {
    const OptionDifference difference = CompareOptions(c.help, c.roff);
    EXPECT_EQ(difference.onlyInHelp, c.onlyInHelp) << c.what;
    EXPECT_EQ(difference.onlyInMan, c.onlyInMan) << c.what;
  }
}

}  // namespace
}  // namespace tilpaxo::testing
