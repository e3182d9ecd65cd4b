// Tilpaxo --headless against a real icecast2, with the server, port and password taken only from
// a settings file: one named with --settings, and the window's own beside an unpacked copy of the
// program or in the configuration directory of an installed one.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "icecast_server.h"
#include "loopback.h"
#include "nsv_fixture.h"

namespace tilpaxo::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

// The server is started with this password and the program's output is searched for it, so it must
// be a string that nothing else in that output contains.
constexpr const char* kPassword = "settingsOnlyPw";

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::string SettingsFor(int port) {
  return "[Settings]\r\n"
         "URLLabel_Text= localhost \r\n"
         "PortLabel_Text=" +
         std::to_string(port) +
         "\r\n"
         "PasswordLabel_Text=" +
         kPassword +
         "\r\n"
         "\r\n"
         "[.Memo1_Lines]\r\n"
         "Count=2\r\n"
         "Item0=content-type:video/nsv\r\n"
         "Item1=icy-name:FromSettings\r\n";
}

class SettingsE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    // A fatal failure here makes gtest skip the test body, so no test runs without a server.
    ASSERT_TRUE(server_.Start(why)) << why;
    NsvFileSpec spec;
    spec.sync.frameRate = 30;
    spec.frameCount = 60;  // 2 s at 30 frames per second
    clip_ = dir_.PathOf("clip.nsv");
    WriteNsvFile(clip_, spec);
  }

  // Neither options nor the environment name a server, a port or a password.
  std::unique_ptr<ChildProcess> Run(const std::string& program, std::vector<std::string> args,
                                    std::optional<std::string> xdgConfigHome = std::nullopt) {
    // The clip goes last: {"--settings", f} becomes --headless --settings f clip.nsv.
    args.insert(args.begin(), "--headless");
    args.push_back(clip_);
    return std::make_unique<ChildProcess>(
        program,
        ChildProcess::Options{
            args, {{"TILPAXO_PASSWORD", std::nullopt}, {"XDG_CONFIG_HOME", xdgConfigHome}}});
  }

  // Notes the file's bytes and modification time, waits for the program to end, then compares
  // both. The ASSERTs return from this helper only, not from the calling test, so it belongs at
  // the end of a test.
  void ExpectStreamedAndLeftAlone(ChildProcess& tilpaxo, const std::string& settingsFile) {
    const std::string before = ReadFile(settingsFile);
    struct stat info {};
    ASSERT_EQ(::stat(settingsFile.c_str(), &info), 0);
    // The clip plays for 2 s, so the rest of the 20 s is slack for the login and a loaded machine.
    const std::optional<int> code = tilpaxo.Wait(seconds(20));
    ASSERT_TRUE(code.has_value()) << "did not end after its queue";
    EXPECT_EQ(*code, 0) << tilpaxo.Stdout() << tilpaxo.Stderr();
    EXPECT_TRUE(Contains(tilpaxo.Stdout(), " connected to server, preparing to stream..."))
        << tilpaxo.Stdout();
    EXPECT_TRUE(Contains(tilpaxo.Stdout(), " " + clip_ + " done")) << tilpaxo.Stdout();
    EXPECT_TRUE(Contains(tilpaxo.Stderr(),
                         "http://localhost:" + std::to_string(server_.Port()) + "/stream"))
        << tilpaxo.Stderr();
    EXPECT_FALSE(Contains(tilpaxo.Stdout() + tilpaxo.Stderr(), kPassword));
    struct stat after {};
    ASSERT_EQ(::stat(settingsFile.c_str(), &after), 0);
    EXPECT_EQ(ReadFile(settingsFile), before);
    // Rewriting the file with the same bytes would pass the content check; the modification time,
    // down to its nanoseconds, catches it.
    EXPECT_EQ(after.st_mtim.tv_sec, info.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, info.st_mtim.tv_nsec);
  }

  IcecastServer server_{kPassword};
  TempDir dir_;
  std::string clip_;
};

TEST_F(SettingsE2eTest, ANamedSettingsFileGivesServerPortPasswordAndHeaders) {
  const std::string settings = dir_.PathOf("station.ini");
  WriteFile(settings, SettingsFor(server_.Port()));
  auto tilpaxo = Run(TILPAXO_EXE, {"--settings", settings});

  // The header lines from the file reach the listeners.
  StreamListener listener;
  bool listening = false;
  const auto deadline = std::chrono::steady_clock::now() + seconds(5);
  std::string head;
  // Open() fails until the program has logged in and the mount exists, so it is retried every 50
  // ms for up to 5 s.
  while (!listening && std::chrono::steady_clock::now() < deadline) {
    listening = listener.Open(server_.Port(), "/stream", head);
    if (!listening) {
      listener.Stop();
      std::this_thread::sleep_for(milliseconds(50));
    }
  }
  ASSERT_TRUE(listening) << tilpaxo->Stdout() << tilpaxo->Stderr();
  EXPECT_TRUE(Contains(head, "icy-name:FromSettings")) << head;
  listener.Stop();
  ExpectStreamedAndLeftAlone(*tilpaxo, settings);
}

struct Place {
  const char* name;
  const char* programDir;  // where the copy of the program lives, under the temp directory
  const char* settingsDir;
  bool xdg;  // XDG_CONFIG_HOME points at the temp directory's "config"
};
// gtest finds this by argument-dependent lookup, so it must stay in the namespace of Place;
// without it a failure prints the struct's raw bytes.
void PrintTo(const Place& p, std::ostream* os) {
  *os << p.name;
}

class WindowSettingsPlaceE2eTest : public SettingsE2eTest,
                                   public ::testing::WithParamInterface<Place> {};

TEST_P(WindowSettingsPlaceE2eTest, TheWindowsFileIsReadWhereTheProgramKeepsIt) {
  const Place& place = GetParam();
  const std::string programDir = dir_.MakeDir(place.programDir);
  // copy_file throws on failure, which gtest reports as a failed test.
  fs::copy_file(TILPAXO_EXE, programDir + "/Tilpaxo");
  // For the unpacked copy both directories are the same, so MakeDir() must accept one that already
  // exists.
  const std::string settings = dir_.MakeDir(place.settingsDir) + "/Tilpaxo.ini";
  WriteFile(settings, SettingsFor(server_.Port()));
  // No --settings here: the file can be found only by its place, and it has to be written before
  // the program starts.
  auto tilpaxo = Run(programDir + "/Tilpaxo", {},
                     place.xdg ? std::optional<std::string>(dir_.PathOf("config")) : std::nullopt);
  ExpectStreamedAndLeftAlone(*tilpaxo, settings);
}

// In the second row XDG_CONFIG_HOME is <temp>/config, so the file read is
// <temp>/config/tilpaxo/Tilpaxo.ini, away from the program in usr/bin. The names become part of
// the test names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Places, WindowSettingsPlaceE2eTest,
    ::testing::Values(Place{"BesideAnUnpackedCopy", "tilpaxo-0.1", "tilpaxo-0.1", false},
                      Place{"ConfigDirectoryOfAnInstalledCopy", "usr/bin", "config/tilpaxo", true}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace tilpaxo::testing
