// The Debian packages that cpack made (the ctest fixture "package"), tilpaxod (the station without
// a window) and tilpaxo (the window): lintian's verdict, their files and fields, and the programs
// and the systemd unit as they run from the unpacked packages.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "icecast_server.h"
#include "nsv_fixture.h"
#include "run_command.h"
#include "temp_dir.h"

namespace tilpaxo::testing {
namespace {

namespace fs = std::filesystem;

// The package called `name` in the fixture's directory; empty when there is none.
std::string PackagePath(const std::string& name) {
  // The underscore ends the package name in a .deb file's name, so asking for "tilpaxo" does not
  // find the tilpaxod package, whose file begins with "tilpaxod_".
  std::string found;
  std::error_code error;
  // With the error_code a directory that cannot be opened gives an empty range instead of an
  // exception, so the caller sees an empty path and can report it.
  for (const auto& entry : fs::directory_iterator(TILPAXO_PACKAGE_DIR, error)) {
    if (entry.path().extension() == ".deb" &&
        entry.path().filename().string().rfind(name + "_", 0) == 0) {
      found = entry.path().string();
    }
  }
  return found;
}

const char* const kPackages[] = {"tilpaxod", "tilpaxo"};

// Nothing lintian finds: no error, and no warning either.
TEST(PackageTest, LintianFindsNothingInEitherPackage) {
  for (const char* name : kPackages) {
    const std::string deb = PackagePath(name);
    ASSERT_FALSE(deb.empty()) << "no " << name << " package in " << TILPAXO_PACKAGE_DIR;
    // --fail-on makes warnings count towards the exit status as well as errors; the searches below
    // look for the same two severities in the printed tags.
    const CommandResult lintian = RunCommand({"lintian", "--fail-on", "error,warning", deb});
    EXPECT_EQ(lintian.exitCode, 0) << name << "\n" << lintian.out << lintian.err;
    EXPECT_EQ(lintian.out.find("E: "), std::string::npos) << lintian.out;
    EXPECT_EQ(lintian.out.find("W: "), std::string::npos) << lintian.out;
  }
}

// Each package's files: mode, owner and path as dpkg-deb -c shows them, and nothing of the other.
TEST(PackageTest, EachPackageHoldsItsProgramsAndWhatGoesWithThem) {
  // What one package must and must not hold. The files are matched as whole listing lines with
  // mode and owner, while the links and the entries of `elsewhere` are searched for as plain text.
  struct Contents {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> links;      // "path -> target"
    std::vector<std::string> elsewhere;  // in the other package
  };
  // Some entries of `elsewhere` carry extra characters on purpose. "/doc/tilpaxo/" ends in a slash
  // so that "/doc/tilpaxod/" does not match it, and "/man1/tilpaxod.1.gz\n" has its directory in
  // front so that the target of the link Tilpaxo.1.gz, which is in the same listing, is not taken
  // for the page itself.
  const Contents packages[] = {
      {"tilpaxod",
       {{"-rwxr-xr-x root/root", "./usr/bin/tilpaxod"},
        {"-rwxr-xr-x root/root", "./usr/bin/nsvmux"},
        {"-rw-r--r-- root/root", "./usr/share/man/man1/tilpaxod.1.gz"},
        {"-rw-r--r-- root/root", "./usr/share/man/man1/nsvmux.1.gz"},
        {"-rw-r--r-- root/root", "./usr/lib/systemd/system/tilpaxo@.service"},
        {"-rw-r--r-- root/root", "./usr/share/doc/tilpaxod/copyright"},
        {"-rw-r--r-- root/root", "./usr/share/doc/tilpaxod/changelog.gz"}},
       {},
       {"/usr/bin/Tilpaxo", "tilpaxo.desktop", "tilpaxo.svg", "Tilpaxo.1.gz", "/doc/tilpaxo/"}},
      {"tilpaxo",
       {{"-rwxr-xr-x root/root", "./usr/bin/Tilpaxo"},
        {"-rw-r--r-- root/root", "./usr/share/applications/tilpaxo.desktop"},
        {"-rw-r--r-- root/root", "./usr/share/icons/hicolor/scalable/apps/tilpaxo.svg"},
        {"-rw-r--r-- root/root", "./usr/share/doc/tilpaxo/copyright"},
        {"-rw-r--r-- root/root", "./usr/share/doc/tilpaxo/changelog.gz"}},
       {"./usr/share/man/man1/Tilpaxo.1.gz -> tilpaxod.1.gz"},
       {"/usr/bin/tilpaxod", "/usr/bin/nsvmux", "tilpaxo@.service", "nsvmux.1.gz",
        "/man1/tilpaxod.1.gz\n", "/doc/tilpaxod/"}},
  };
  for (const Contents& package : packages) {
    SCOPED_TRACE(package.name);
    const std::string deb = PackagePath(package.name);
    ASSERT_FALSE(deb.empty()) << "no package in " << TILPAXO_PACKAGE_DIR;
    const CommandResult listing = RunCommand({"dpkg-deb", "-c", deb});
    ASSERT_EQ(listing.exitCode, 0) << listing.err;
    for (const auto& [mode, path] : package.files) {
      // Between owner and path the listing has the size, the date and the time, which may be
      // anything. The path's "." and "@" get a backslash, so "./usr/bin/nsvmux" is searched as
      // "\./usr/bin/nsvmux", and the closing newline keeps a longer path from matching.
      const std::regex line("(^|\n)" + mode + " +[0-9]+ [-0-9]+ [0-9:]+ " +
                            std::regex_replace(path, std::regex(R"([.@])"), R"(\$&)") + "\n");
      EXPECT_TRUE(std::regex_search(listing.out, line)) << mode << " " << path << "\n"
                                                        << listing.out;
    }
    for (const std::string& link : package.links) {
      EXPECT_NE(listing.out.find(link + "\n"), std::string::npos) << link << "\n" << listing.out;
    }
    for (const std::string& other : package.elsewhere) {
      EXPECT_EQ(listing.out.find(other), std::string::npos) << other << "\n" << listing.out;
    }
    // Packaged files belong under /usr; a build configured with CMake's default prefix would put
    // them under /usr/local.
    EXPECT_EQ(listing.out.find("/usr/local"), std::string::npos) << listing.out;
  }
}

// tilpaxod needs QtCore and systemd's library but nothing of a desktop; tilpaxo needs the same
// version of tilpaxod and Qt's GUI libraries.
TEST(PackageTest, TheStationDependsOnNoGuiLibraryAndTheWindowOnTheStation) {
  // The entries of `present` are regular expressions, those of `absent` plain text that may occur
  // nowhere in the printed fields.
  struct Fields {
    const char* name;
    std::vector<std::string> present;  // regular expressions
    std::vector<std::string> absent;
  };
  // In these expressions "." does not match a newline, so "\nDepends: .*" stays within the Depends
  // line and a package named only under Recommends does not satisfy it. The absent "tilpaxo " ends
  // in a blank so that it catches a dependency on the window, written "tilpaxo (...)", but not the
  // name tilpaxod.
  const Fields packages[] = {
      {"tilpaxod",
       {"\nDepends: .*libqt6core6 \\(>= 6", "\nDepends: .*libsystemd0", "\nRecommends: .*icecast2",
        "\nRecommends: .*ffmpeg", "\nSection: video\n"},
       {"libqt6gui", "libqt6widgets", "libqt6svg", "qt6-qpa-plugins", "libx11", "libxcb", "libgl",
        "libegl", "libopengl", "libfontconfig", "tilpaxo "}},
      {"tilpaxo",
       {"\nDepends: .*tilpaxod \\(= " TILPAXO_VERSION "\\)", "\nDepends: .*libqt6widgets6",
        "\nDepends: .*libqt6gui6", "\nSection: video\n"},
       {"Recommends:"}},
  };
  for (const Fields& package : packages) {
    SCOPED_TRACE(package.name);
    const std::string deb = PackagePath(package.name);
    ASSERT_FALSE(deb.empty()) << "no package in " << TILPAXO_PACKAGE_DIR;
    // Asked for several fields, dpkg-deb prints each as "Name: value" and leaves out those the
    // package lacks, so an absent "Recommends:" means that there is no such field.
    const CommandResult fields = RunCommand(
        {"dpkg-deb", "-f", deb, "Package", "Version", "Section", "Depends", "Recommends"});
    ASSERT_EQ(fields.exitCode, 0) << fields.err;
    // The added newline lets the first field be matched at the start of a line like the others.
    const std::string text = "\n" + fields.out;
    EXPECT_NE(text.find("\nPackage: " + std::string(package.name) + "\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("\nVersion: " TILPAXO_VERSION "\n"), std::string::npos) << text;
    for (const std::string& pattern : package.present) {
      EXPECT_TRUE(std::regex_search(text, std::regex(pattern))) << pattern << "\n" << text;
    }
    for (const std::string& word : package.absent) {
      EXPECT_EQ(text.find(word), std::string::npos) << word << "\n" << text;
    }
  }
}

// Both packages unpacked once into a temporary root, as dpkg would place them under /.
class UnpackedPackageTest : public ::testing::Test {
 protected:
  // Runs once for the suite. A failure is only noted in unpacked_, and SetUp then fails each test
  // with a message. dpkg-deb -x merely extracts the files: it runs no maintainer scripts and
  // installs no dependencies, so the programs use the libraries that the system already has.
  static void SetUpTestSuite() {
    root_ = std::make_unique<TempDir>();
    unpacked_ = true;
    for (const char* name : kPackages) {
      const std::string deb = PackagePath(name);
      // Once one package is missing or fails to unpack, the && chain runs no further command and
      // the flag stays false.
      unpacked_ = unpacked_ && !deb.empty() &&
                  RunCommand({"dpkg-deb", "-x", deb, root_->Path()}).exitCode == 0;
    }
  }
  // Lets go of the directory when the suite ends, not as late as the destruction of static
  // objects.
  static void TearDownTestSuite() { root_.reset(); }
  void SetUp() override { ASSERT_TRUE(unpacked_) << "could not unpack the packages"; }

  // `path` has to begin with a slash, since nothing is put between the root and it.
  static std::string InRoot(const std::string& path) { return root_->Path() + path; }

  // Static because GoogleTest makes a new fixture object for each test; the tests share this one
  // tree and should leave it as they found it.
  static std::unique_ptr<TempDir> root_;
  static bool unpacked_;
};
std::unique_ptr<TempDir> UnpackedPackageTest::root_;
bool UnpackedPackageTest::unpacked_ = false;

TEST_F(UnpackedPackageTest, ProgramsRunWithTheSystemsQt) {
  // Without these two variables the programs cannot pick up Qt libraries or plugins that the
  // caller's environment points to.
  const std::map<std::string, std::optional<std::string>> env = {{"LD_LIBRARY_PATH", std::nullopt},
                                                                 {"QT_PLUGIN_PATH", std::nullopt}};
  const CommandResult version = RunCommand({InRoot("/usr/bin/Tilpaxo"), "--version"}, env);
  EXPECT_EQ(version.exitCode, 0) << version.err;
  EXPECT_EQ(version.out, "Tilpaxo " TILPAXO_VERSION "\n");

  // Tilpaxo comes from one package and nsvmux from the other, so a program of each is run.
  const CommandResult help = RunCommand({InRoot("/usr/bin/nsvmux"), "--help"}, env);
  EXPECT_EQ(help.exitCode, 0) << help.err;
  EXPECT_EQ(help.out.rfind("Usage:", 0), 0u) << help.out;
}

TEST_F(UnpackedPackageTest, NothingRefersToTheBuildTree) {
  for (const char* program : {"/usr/bin/Tilpaxo", "/usr/bin/tilpaxod", "/usr/bin/nsvmux"}) {
    const CommandResult dynamic = RunCommand({"readelf", "-d", InRoot(program)});
    ASSERT_EQ(dynamic.exitCode, 0) << dynamic.err;
    // Shows that readelf did print a dynamic section; on empty output the two searches for absent
    // entries would pass without having checked anything.
    EXPECT_NE(dynamic.out.find("(NEEDED)"), std::string::npos) << dynamic.out;
    EXPECT_EQ(dynamic.out.find("RPATH"), std::string::npos) << program << "\n" << dynamic.out;
    // Needs its own search, since "RUNPATH" does not contain "RPATH".
    EXPECT_EQ(dynamic.out.find("RUNPATH"), std::string::npos) << program << "\n" << dynamic.out;
  }
  for (const char* file :
       {"/usr/lib/systemd/system/tilpaxo@.service", "/usr/share/applications/tilpaxo.desktop"}) {
    const std::string text = ReadWholeFile(InRoot(file));
    // An empty text would pass both searches below, so a file that could not be read has to stop
    // the test here.
    ASSERT_FALSE(text.empty()) << file;
    EXPECT_EQ(text.find(TILPAXO_BUILD_DIR), std::string::npos) << file;
    EXPECT_EQ(text.find(TILPAXO_SOURCE_DIR), std::string::npos) << file;
  }
}

// An installed program writes nothing beside itself: its settings live in the user's
// configuration directory, and --help names that file.
TEST_F(UnpackedPackageTest, KeepsItsSettingsInTheUsersConfigurationDirectory) {
  TempDir home;
  struct Case {
    std::optional<std::string> xdgConfigHome;
    std::string expected;
  };
  // XDG_CONFIG_HOME decides when it is set; without it the directory is .config under HOME. Both
  // lie in the temporary directory, so the result does not depend on the settings of whoever runs
  // the test.
  const Case cases[] = {
      {home / "xdg", home / "xdg/tilpaxo/Tilpaxo.ini"},
      {std::nullopt, home / ".config/tilpaxo/Tilpaxo.ini"},
  };
  for (const Case& c : cases) {
    const CommandResult help =
        RunCommand({InRoot("/usr/bin/Tilpaxo"), "--help"},
                   {{"HOME", home.Path()}, {"XDG_CONFIG_HOME", c.xdgConfigHome}});
    EXPECT_EQ(help.exitCode, 0) << help.err;
    EXPECT_NE(help.out.find(c.expected), std::string::npos) << help.out;
  }
}

TEST_F(UnpackedPackageTest, ServiceUnitPassesSystemdAnalyzeVerify) {
  if (FindInPath("systemd-analyze").empty()) GTEST_SKIP() << "systemd-analyze is not installed";
  std::string unit = ReadWholeFile(InRoot("/usr/lib/systemd/system/tilpaxo@.service"));
  std::smatch execStart;
  // The group ends at the first blank, so it holds the program's path without its arguments.
  ASSERT_TRUE(std::regex_search(unit, execStart, std::regex("\nExecStart=(/[^ \n]+)"))) << unit;
  // The unit names the program where the package puts it; verify checks that file, so it is
  // pointed at the unpacked copy.
  const std::string program = execStart[1];
  EXPECT_EQ(program, "/usr/bin/tilpaxod");
  // Checked before verify runs, so that a missing or non-executable copy is not mistaken for a
  // mistake in the unit.
  ASSERT_EQ(::access(InRoot(program).c_str(), X_OK), 0) << InRoot(program);
  // The match refers into `unit`, which this call changes: `program` was copied out before, and
  // execStart must not be used after it.
  unit.replace(execStart.position(1), execStart.length(1), InRoot(program));

  TempDir units;
  // The unit is a template, so it is verified under an instance name, which gives %i the value
  // station1. verify also looks up man pages that a unit names as documentation, so MANPATH leads
  // to the unpacked ones. Colour codes are switched off in the log, which goes to stderr.
  const CommandResult verify =
      RunCommand({"systemd-analyze", "verify", units.Write("tilpaxo@station1.service", unit)},
                 {{"MANPATH", InRoot("/usr/share/man")}, {"SYSTEMD_LOG_COLOR", "0"}});
  EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.err;
  // Unknown keys and the like are only warnings, yet they are mistakes.
  EXPECT_EQ(verify.err, "") << unit;
  // The station tells systemd when it is ready and that its ticks still come.
  for (const char* line : {"\nType=notify\n", "\nNotifyAccess=main\n", "\nWatchdogSec=30\n"}) {
    // The newlines on both sides demand the whole line: WatchdogSec=300 would not pass for
    // WatchdogSec=30.
    EXPECT_NE(unit.find(line), std::string::npos) << line << " in\n" << unit;
  }
}

// The unit's own command line, with its directories moved into a temporary one: the credential
// that systemd loads is the file the program reads, the settings file of the README's form is
// taken, and SIGTERM (systemctl stop) ends the stream cleanly with exit status 0.
TEST_F(UnpackedPackageTest, ServiceCommandLineStreamsAndStopsCleanlyOnSigterm) {
  const std::string unit = ReadWholeFile(InRoot("/usr/lib/systemd/system/tilpaxo@.service"));
  std::smatch execStart;
  std::smatch credential;
  // Unlike in the verify test, the group runs to the end of the line, because the arguments are
  // needed too.
  ASSERT_TRUE(std::regex_search(unit, execStart, std::regex("\nExecStart=([^\n]+)"))) << unit;
  // The group is the credential's name, the part before the colon; the source must be the
  // instance's own password file.
  ASSERT_TRUE(std::regex_search(
      unit, credential, std::regex("\nLoadCredential=([^:\n]+):/etc/tilpaxo/%i\\.password\n")))
      << unit;

  const std::string password = "unitS3cret";
  IcecastServer server(password);
  std::string why;
  ASSERT_TRUE(server.Start(why)) << why;

  TempDir dir;
  dir.MakeDir("etc");
  dir.MakeDir("srv");
  dir.MakeDir("srv/station1");
  dir.MakeDir("credentials");
  // systemd offers a loaded credential as a file of that name in the directory that %d stands for,
  // so the test builds the same layout.
  dir.Write("credentials/" + credential[1].str(), password + "\n");
  // Named after the instance, as %i is replaced by station1 below; the port is the one the test
  // server got.
  dir.Write("etc/station1.ini", "[Settings]\r\nURLLabel_Text=127.0.0.1\r\nPortLabel_Text=" +
                                    std::to_string(server.Port()) + "\r\n");
  NsvFileSpec spec;
  spec.frameCount = 60;
  WriteNsvFile(dir / "srv/station1/clip.nsv", spec);

  std::vector<std::string> args;
  // Splits at white space only, so this works as long as the unit's command line has no quoted
  // arguments.
  std::istringstream words(execStart[1].str());
  for (std::string word; words >> word;) {
    for (const auto& [from, to] :
         std::vector<std::pair<std::string, std::string>>{{"/etc/tilpaxo", dir / "etc"},
                                                          {"/srv/tilpaxo", dir / "srv"},
                                                          {"%d", dir / "credentials"},
                                                          {"%i", "station1"}}) {
      // Replaces each occurrence in the word and continues behind the inserted text, so a
      // replacement that contains the searched text cannot loop for ever. A word
      // "/etc/tilpaxo/%i.ini" would first get the temporary etc directory in front and then end in
      // "station1.ini".
      for (size_t at = word.find(from); at != std::string::npos; at = word.find(from, at)) {
        word.replace(at, from.size(), to);
        at += to.size();
      }
    }
    args.push_back(word);
  }
  ASSERT_FALSE(args.empty());
  // The first word is the program's installed path, which is run from the unpacked tree; it is
  // then removed because ChildProcess takes the program apart from its arguments.
  const std::string program = InRoot(args.front());
  args.erase(args.begin());

  // With TILPAXO_PASSWORD unset, the password has to come from the credential file. HOME is the
  // temporary directory, so no settings of the real user are read.
  ChildProcess tilpaxo(program, {args,
                                 {{"TILPAXO_PASSWORD", std::nullopt},
                                  {"HOME", dir.Path()},
                                  {"XDG_CONFIG_HOME", std::nullopt}}});
  ASSERT_TRUE(tilpaxo.WaitForStdoutLine(" connected to server, preparing to stream...",
                                        std::chrono::seconds(15)))
      << tilpaxo.Stdout() << tilpaxo.Stderr();
  // Gives the stream time to run, so that the signal arrives during streaming and not right at the
  // login.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  tilpaxo.Signal(SIGTERM);
  // An empty result means that the program had not ended within the limit, so it is checked before
  // the value is read.
  const std::optional<int> exitCode = tilpaxo.Wait(std::chrono::seconds(15));
  ASSERT_TRUE(exitCode.has_value());
  EXPECT_EQ(*exitCode, 0) << tilpaxo.Stderr();
  const std::vector<std::string> messages = tilpaxo.StdoutMessages();
  ASSERT_FALSE(messages.empty());
  // Being the last message, it shows that the program logged off from the server before it ended
  // and printed nothing after that.
  EXPECT_EQ(messages.back(), "disconnected from server, my master :)");
}

}  // namespace
}  // namespace tilpaxo::testing
