/*
 * Checks which Tilpaxo.ini path SettingsFilePath picks from the program's path, an XDG_CONFIG_HOME
 * value and a home directory. The table's cases each lay out a fresh temp directory and compare
 * the whole path; two further tests cover an unwritable folder and an empty program path.
 */
#include "settings/settings_location.h"

#include <gtest/gtest.h>

#include <ostream>

#include <filesystem>

#include "../queue/unprivileged.h"
#include "temp_dir.h"

namespace tilpaxo {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

struct LocationCase {
  const char* name;
  const char* executable;  // under the temp directory
  bool iniBeside;          // a Tilpaxo.ini already there
  const char* xdg;         // XDG_CONFIG_HOME; "@" stands for the temp directory's "xdg"
  const char* expected;    // under the temp directory
};

void PrintTo(const LocationCase& c, std::ostream* os) {
  *os << c.name;
}

class SettingsLocationTest : public ::testing::TestWithParam<LocationCase> {};

TEST_P(SettingsLocationTest, PicksTheFile) {
  TempDir dir;
  const LocationCase& c = GetParam();
  const std::string executable = dir / c.executable;
  // Only the program's directory is made, never the program, so the expected answers cannot depend
  // on an executable being there.
  fs::create_directories(fs::path(executable).parent_path());
  if (c.iniBeside) dir.Write(fs::path(c.executable).parent_path() / "Tilpaxo.ini");
  const std::string xdg = c.xdg != nullptr && std::string(c.xdg) == "@" ? dir / "xdg" : "";
  // Null stays null (unset), "@" becomes the temp path, and other text passes unchanged:
  // "relative/config" leaves xdg empty, so c.xdg itself is handed over. The pointer may lead into
  // xdg, which must outlive the call.
  const char* xdgValue = c.xdg == nullptr ? nullptr : xdg.empty() ? c.xdg : xdg.c_str();
  const std::string home = dir / "home";
  EXPECT_EQ(SettingsFilePath(executable, xdgValue, home.c_str()), dir / c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsLocationTest,
    ::testing::Values(
        LocationCase{"BuildTree", "build-dev/Tilpaxo", false, "@", "build-dev/Tilpaxo.ini"},
        LocationCase{"UnpackedFolder", "tilpaxo-0.1/Tilpaxo", false, nullptr,
                     "tilpaxo-0.1/Tilpaxo.ini"},
        LocationCase{"InstalledUsesXdg", "usr/bin/Tilpaxo", false, "@", "xdg/tilpaxo/Tilpaxo.ini"},
        LocationCase{"InstalledWithoutXdg", "usr/local/bin/Tilpaxo", false, nullptr,
                     "home/.config/tilpaxo/Tilpaxo.ini"},
        LocationCase{"EmptyXdgIgnored", "usr/bin/Tilpaxo", false, "",
                     "home/.config/tilpaxo/Tilpaxo.ini"},
        LocationCase{"RelativeXdgIgnored", "usr/bin/Tilpaxo", false, "relative/config",
                     "home/.config/tilpaxo/Tilpaxo.ini"},
        LocationCase{"InstalledButAFileIsThere", "opt/bin/Tilpaxo", true, "@",
                     "opt/bin/Tilpaxo.ini"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(SettingsLocationTest, ADirectoryTheUserCannotWriteCountsAsInstalled) {
  TempDir dir;
  const std::string folder = dir.MakeDir("shared-folder");
  // Root ignores these mode bits, hence RunUnprivileged below. The folder is not a bin directory,
  // so only the missing write permission can send the file to the config directory.
  fs::permissions(folder, fs::perms(0555));
  const std::string home = dir / "home";
  const std::string expected = home + "/.config/tilpaxo/Tilpaxo.ini";
  EXPECT_TRUE(testing::RunUnprivileged(
      [&] { return SettingsFilePath(folder + "/Tilpaxo", nullptr, home.c_str()) == expected; }));
}

TEST(SettingsLocationTest, WithoutItsOwnPathTheProgramUsesTheConfigDirectory) {
  EXPECT_EQ(SettingsFilePath("", "/x", "/home/u"), "/x/tilpaxo/Tilpaxo.ini");
  // Tied to the test binary's name: renaming that target breaks this line.
  EXPECT_EQ(fs::path(RunningExecutablePath()).filename(), "settings_tests");
}

}  // namespace
}  // namespace tilpaxo
