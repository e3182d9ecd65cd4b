// The program's exit status and messages for the cases that need no server.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "child_process.h"

namespace tilpaxo {
namespace {

using testing::ChildProcess;

struct ExitCase {
  const char* name;
  std::vector<std::string> args;
  int exitCode;
  std::string stdoutContains;
  std::string stderrContains;
};
void PrintTo(const ExitCase& c, std::ostream* os) {
  *os << c.name;
}

class ExitStatusTest : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ExitStatusTest, ExitsWithItsCodeAndSaysWhy) {
  const ExitCase& c = GetParam();
  ChildProcess child(TILPAXO_EXE, {c.args, {{"TILPAXO_PASSWORD", "EnvSecret"}}});
  const std::optional<int> code = child.Wait(std::chrono::seconds(20));
  ASSERT_TRUE(code.has_value()) << "still running";
  EXPECT_EQ(*code, c.exitCode);
  const std::string out = child.Stdout();
  const std::string err = child.Stderr();
  EXPECT_NE(out.find(c.stdoutContains), std::string::npos) << out;
  EXPECT_NE(err.find(c.stderrContains), std::string::npos) << err;
  for (const char* secret : {"EnvSecret", "Sekr3t", "vexmuldor"}) {
    EXPECT_EQ(out.find(secret), std::string::npos) << out;
    EXPECT_EQ(err.find(secret), std::string::npos) << err;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ExitStatusTest,
    ::testing::Values(ExitCase{"help", {"--help"}, 0, "Usage:", ""},
                      ExitCase{"version", {"--version"}, 0, "Tilpaxo ", ""},
                      ExitCase{"noWindowYet", {"a.nsv"}, 2, "", "use --headless"},
                      ExitCase{"noFiles", {"--headless"}, 2, "", "FILE"},
                      ExitCase{"unknownOption",
                               {"--headless", "--frobnicate", "a.nsv"},
                               2,
                               "",
                               "unknown option --frobnicate"},
                      ExitCase{
                          "badPort", {"--headless", "--port", "http", "a.nsv"}, 2, "", "--port"},
                      ExitCase{"passwordOption",
                               {"--headless", "--password", "Sekr3t", "a.nsv"},
                               2,
                               "",
                               "--password-file"},
                      ExitCase{"missingPasswordFile",
                               {"--headless", "--password-file", "/nonexistent/pw", "a.nsv"},
                               2,
                               "",
                               "Cannot open file \"/nonexistent/pw\""},
                      ExitCase{"missingHeaders",
                               {"--headless", "--headers", "/nonexistent/h", "a.nsv"},
                               2,
                               "",
                               "Cannot open file \"/nonexistent/h\""},
                      ExitCase{"firstFileNotValid",
                               {"--headless", "/nonexistent/a.nsv"},
                               1,
                               " can't open or not valid: /nonexistent/a.nsv\n",
                               ""}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

}  // namespace
}  // namespace tilpaxo
