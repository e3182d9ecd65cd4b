// The program's exit status and messages for the cases that need no server.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "common/defaults.h"
#include "loopback_ports.h"

namespace tilpaxo {
namespace {

using testing::ChildProcess;
using testing::HoldPort;

// One run of the program and what it must leave behind. An empty expected text is found at
// position 0 of whatever was printed, so it checks nothing. The name becomes part of the test's
// name and must therefore be unique and made of letters, digits or underscores.
struct ExitCase {
  const char* name;
  std::vector<std::string> args;
  int exitCode;
  std::string stdoutContains;
  std::string stderrContains;
};
// GoogleTest finds this through argument-dependent lookup and shows a failing case by its name
// instead of dumping its bytes.
void PrintTo(const ExitCase& c, std::ostream* os) {
  *os << c.name;
}

class ExitStatusTest : public ::testing::TestWithParam<ExitCase> {};

// Runs the program to its end with the row's arguments, then compares the exit status and a piece
// of each output stream. The display variables are removed because the machine running the tests
// may have a display, and the noDisplay row would then open a window and stay.
TEST_P(ExitStatusTest, ExitsWithItsCodeAndSaysWhy) {
  const ExitCase& c = GetParam();
  // No display anywhere: the window cannot open.
  ChildProcess child(TILPAXO_EXE, {c.args,
                                   {{"TILPAXO_PASSWORD", "EnvSecret"},
                                    {"DISPLAY", std::nullopt},
                                    {"WAYLAND_DISPLAY", std::nullopt},
                                    {"QT_QPA_PLATFORM", std::nullopt}}});
  // Wait gives no value when the time runs out, so a hanging program fails the test instead of
  // blocking the suite.
  const std::optional<int> code = child.Wait(std::chrono::seconds(20));
  ASSERT_TRUE(code.has_value()) << "still running";
  EXPECT_EQ(*code, c.exitCode);
  const std::string out = child.Stdout();
  const std::string err = child.Stderr();
  EXPECT_NE(out.find(c.stdoutContains), std::string::npos) << out;
  EXPECT_NE(err.find(c.stderrContains), std::string::npos) << err;
  // Neither stream may show the password from the environment or the one that the passwordOption
  // row puts on the command line, even where the error is about that very option.
  for (const char* secret : {"EnvSecret", "Sekr3t", "vexmuldor"}) {
    EXPECT_EQ(out.find(secret), std::string::npos) << out;
    EXPECT_EQ(err.find(secret), std::string::npos) << err;
  }
}

// Status 0 goes with a request for information, 2 with options that cannot be used or a missing
// display, and 1 with a run whose options were fine but whose first file was not. The last
// argument makes the row's name the end of the test's name.
INSTANTIATE_TEST_SUITE_P(
    Table, ExitStatusTest,
    ::testing::Values(
        ExitCase{"help", {"--help"}, 0, "Usage:", ""},
        ExitCase{"version", {"--version"}, 0, "Tilpaxo ", ""},
        ExitCase{"noDisplay", {"a.nsv"}, 2, "", "no display"},
        ExitCase{
            "headlessOptionInTheWindow", {"--loop", "a.nsv"}, 2, "", "--loop needs --headless"},
        ExitCase{"noFiles", {"--headless"}, 2, "", "FILE"},
        ExitCase{"unknownOption",
                 {"--headless", "--frobnicate", "a.nsv"},
                 2,
                 "",
                 "unknown option --frobnicate"},
        ExitCase{"badPort", {"--headless", "--port", "http", "a.nsv"}, 2, "", "--port"},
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
        // Option files must be regular files: a device could never end.
        ExitCase{"deviceHeaders",
                 {"--headless", "--headers", "/dev/zero", "a.nsv"},
                 2,
                 "",
                 "headers: Cannot open file \"/dev/zero\". Not a regular file."},
        ExitCase{"devicePasswordFile",
                 {"--headless", "--password-file", "/dev/zero", "a.nsv"},
                 2,
                 "",
                 "password file: Cannot open file \"/dev/zero\". Not a regular file."},
        ExitCase{"devicePlaylist",
                 {"--headless", "--playlist", "/dev/zero"},
                 2,
                 "",
                 "playlist /dev/zero: Not a regular file"},
        ExitCase{"deviceSettings",
                 {"--headless", "--settings", "/dev/zero", "a.nsv"},
                 2,
                 "",
                 "cannot read the settings file /dev/zero: not a regular file"},
        ExitCase{"livePortWithoutWaitForLive",
                 {"--headless", "--live-port", "6000", "a.nsv"},
                 2,
                 "",
                 "--live-port needs --wait-for-live"},
        ExitCase{"firstFileNotValid",
                 {"--headless", "/nonexistent/a.nsv"},
                 1,
                 " can't open or not valid: /nonexistent/a.nsv\n",
                 "Tilpaxo: can't open or not valid: /nonexistent/a.nsv: it cannot be "
                 "opened: No such file or directory\n"}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// The boxes are captioned with the application title, which comes from the executable's name.
TEST(ApplicationTitleTest, BoxesLeadWithTheNameTheProgramRunsUnder) {
  testing::TempDir dir;
  // The boxes are expected to say "Station", so the name is taken without its extension.
  const std::string renamed = dir.PathOf("Station.bin");
  std::filesystem::copy_file(TILPAXO_EXE, renamed);
  // The list does not exist, which brings the first box; the queue then has no file in it, which
  // brings the second.
  ChildProcess child(renamed, {{"--headless", "/nonexistent/list.m3u"}, {}});
  const std::optional<int> code = child.Wait(std::chrono::seconds(20));
  ASSERT_TRUE(code.has_value()) << "still running";
  EXPECT_EQ(*code, 1);
  const std::string err = child.Stderr();
  EXPECT_NE(err.find("Station: error: File not found."), std::string::npos) << err;
  EXPECT_NE(err.find("Station: u need at least 1 file"), std::string::npos) << err;
  EXPECT_EQ(err.find("Tilpaxo:"), std::string::npos) << err;
}

// The parameter is the option that gets the FIFO as its value.
class OptionFifoTest : public ::testing::TestWithParam<const char*> {};

// A FIFO given as an option file, with nobody at its other end, would hold the start for ever:
// it is refused at once, the run ends as a usage error with the reason, and the FIFO stays.
TEST_P(OptionFifoTest, IsRefusedWithTheReason) {
  testing::TempDir dir;
  const std::string fifo = dir.PathOf("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The file a.nsv is not created. A run that came as far as opening it would end with status 1,
  // so the 2 expected below also shows that the option file was refused first.
  ChildProcess child(TILPAXO_EXE,
                     {{"--headless", "--port", "1", GetParam(), fifo, dir.PathOf("a.nsv")},
                      {{"TILPAXO_PASSWORD", "EnvSecret"}}});
  const std::optional<int> code = child.Wait(std::chrono::seconds(20));
  ASSERT_TRUE(code.has_value()) << "still running";
  EXPECT_EQ(*code, 2);
  const std::string err = child.Stderr();
  EXPECT_NE(err.find(fifo), std::string::npos) << err;
  // The first letter is left out because the messages differ in it: the settings file's says "not
  // a regular file", the others "Not a regular file".
  EXPECT_NE(err.find("ot a regular file"), std::string::npos) << err;
  EXPECT_TRUE(child.StdoutMessages().empty());
  struct stat info {};
  ASSERT_EQ(::stat(fifo.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

INSTANTIATE_TEST_SUITE_P(Options, OptionFifoTest,
                         ::testing::Values("--headers", "--playlist", "--password-file",
                                           "--settings"),
                         [](const auto& param) {
                           // GoogleTest takes no hyphens in a test's name, so "--password-file"
                           // becomes "passwordfile".
                           std::string name;
                           for (const char c : std::string(param.param)) {
                             if (c != '-') name += c;
                           }
                           return name;
                         });

// The signal handling is in place before any option file is read, and the reading looks at it:
// a SIGTERM while a long playlist is read (a million names to look up) ends the program at once,
// cleanly and before anything is started.
TEST(StopSignalTest, TermWhileAPlaylistIsReadEndsTheProgramAtOnce) {
  testing::TempDir dir;
  std::string names;
  // The list has to be long enough that it is still being read when the signal comes. With a short
  // one the program could be through with it by then, and the stop would not be tested in the
  // middle of the reading.
  for (int i = 0; i < 4'000'000; ++i) names += "/no/such/file/" + std::to_string(i) + ".nsv\n";
  const std::string playlist = dir.Write("long.m3u", names);
  ChildProcess child(TILPAXO_EXE, {{"--headless", "--port", "1", playlist}, {}});
  // Gives the program time to set up its signal handling. A SIGTERM before that would kill the
  // process by the default action, and there would be no exit status 0.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Taken before the signal is sent, so the measured time covers its delivery too.
  const auto signalled = std::chrono::steady_clock::now();
  child.Signal(SIGTERM);
  // Far longer than the two seconds allowed below, so a slow stop is reported as a missed limit
  // and not as a program still running.
  const std::optional<int> code = child.Wait(std::chrono::seconds(30));
  ASSERT_TRUE(code.has_value()) << "still running";
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
  EXPECT_LT(seconds, 2.0);
  EXPECT_EQ(*code, 0) << child.Stderr();
  // No start: nothing but the stop line, and no word of an empty queue.
  EXPECT_EQ(child.StdoutMessages(),
            std::vector<std::string>{"disconnected from server, my master :)"});
  EXPECT_EQ(child.Stderr().find("u need at least 1 file"), std::string::npos) << child.Stderr();
}

// The live ports let in whoever gives the password: with one that anyone could give, no port
// opens and nothing is tried; the reason names the password but does not show it.
TEST(LivePasswordTest, WaitForLiveWithAPasswordAnyoneCouldGiveIsAUsageError) {
  testing::TempDir dir;
  // The file holds nothing but a line end, and the password read from it counts as empty.
  testing::WriteFile(dir.PathOf("empty"), "\n");
  testing::WriteFile(dir.PathOf("empty.ini"), "");  // no password stored
  testing::WriteFile(dir.PathOf("builtin"), std::string(defaults::kPassword) + "\n");
  struct Case {
    const char* name;
    std::vector<std::string> passwordArgs;
    const char* why;
  };
  // The last row passes no password option. With the variable removed from the environment and an
  // empty settings file, the built-in password is what remains.
  const Case cases[] = {
      {"empty password file", {"--password-file", dir.PathOf("empty")}, "the password is empty"},
      {"built-in password in a file",
       {"--password-file", dir.PathOf("builtin")},
       "the password is the built-in one"},
      {"no password given at all", {}, "the password is the built-in one"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Naming a settings file keeps a password stored in the user's own settings from deciding the
    // outcome.
    std::vector<std::string> args{"--headless", "--settings", dir.PathOf("empty.ini")};
    args.insert(args.end(), c.passwordArgs.begin(), c.passwordArgs.end());
    // This file does not exist either. Trying it would print a line on standard output and end
    // with status 1, so the empty output and the status 2 show that the password is checked first.
    args.insert(args.end(), {"--wait-for-live", "/nonexistent/a.nsv"});
    // An empty optional takes the variable out of the child's environment; a password inherited
    // from the test's own would hide the third case.
    ChildProcess child(TILPAXO_EXE, {args, {{"TILPAXO_PASSWORD", std::nullopt}}});
    const std::optional<int> code = child.Wait(std::chrono::seconds(20));
    ASSERT_TRUE(code.has_value()) << "still running";
    EXPECT_EQ(*code, 2);
    EXPECT_EQ(child.Stdout(), "") << "nothing was tried";
    EXPECT_NE(child.Stderr().find(std::string("Tilpaxo: --wait-for-live needs a password of your "
                                              "own: ") +
                                  c.why),
              std::string::npos)
        << child.Stderr();
    EXPECT_EQ(child.Stderr().find(defaults::kPassword), std::string::npos) << child.Stderr();
  }
}

// The parameter is added to the port given on the command line: 0 holds that port itself, 1 the
// one after it.
class LivePortInUseTest : public ::testing::TestWithParam<int> {};

// The relay's ports open before the login: a port in use ends the run before it begins, and the
// error names the port.
TEST_P(LivePortInUseTest, StopsTheStartWithTheBindError) {
  const int port = testing::FreePortPair();
  ASSERT_GT(port, 0);
  // With 6000 as the pair's first port and a parameter of 1, port 6001 is held while the program
  // is told 6000, and the error must name 6001.
  const int held = HoldPort(port + GetParam(), true);
  ASSERT_GE(held, 0);
  // A password of its own is needed here: with the built-in one the run would end as a usage error
  // before a port was opened.
  ChildProcess child(TILPAXO_EXE, {{"--headless", "--wait-for-live", "--live-port",
                                    std::to_string(port), "/nonexistent/a.nsv"},
                                   {{"TILPAXO_PASSWORD", "portS3cret"}}});
  // The port has to stay held until the child has ended. It is released before the assertions
  // because a failed ASSERT returns from the test at once and would leave the socket open.
  const std::optional<int> code = child.Wait(std::chrono::seconds(20));
  ::close(held);
  ASSERT_TRUE(code.has_value()) << "still running";
  // The options are in order, so this is a failed run with status 1 and not a usage error with 2.
  EXPECT_EQ(*code, 1);
  // The missing file would have been reported here, so the empty output shows that the ports are
  // opened before it is tried.
  EXPECT_EQ(child.Stdout(), "") << "nothing was tried";
  EXPECT_NE(child.Stderr().find("Tilpaxo: error: port " + std::to_string(port + GetParam()) +
                                ": Could not bind socket. Address and port are already in use.\n"),
            std::string::npos)
      << child.Stderr();
}

// Names the two tests after the port that is held, in place of a bare index.
INSTANTIATE_TEST_SUITE_P(Ports, LivePortInUseTest, ::testing::Values(0, 1), [](const auto& param) {
  return std::string(param.param == 0 ? "relayPort" : "discardPort");
});

}  // namespace
}  // namespace tilpaxo
