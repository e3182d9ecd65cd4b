/*
 * Checks how a settings file fills the controls of a headless window and how command line options
 * then override it. A test writes an ini file, calls ApplyHeadlessSettings on a fresh window and,
 * where options matter, SetUpHeadlessWindow after it; that order lets the options win. A named
 * settings file must be readable, while the window's own file may be missing or faulty. The last
 * test runs the real program to show that it leaves settings files alone.
 */
#include "headless/headless_settings.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "child_process.h"
#include "headless/headless_setup.h"

namespace tilpaxo {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Every stored control away from its built-in value.
const std::string kFullFile =
    "[Settings]\r\n"
    "AutoAdd_Checked=TRUE\r\n"
    "URLLabel_Text= radio.example \r\n"
    "PortLabel_Text=9100\r\n"
    "PasswordLabel_Text=fromSettings\r\n"
    "SendFileName_Checked=false\r\n"
    "Loop_Checked=True\r\n"
    "CantRepeat_Checked=True\r\n"
    "Kalba_Text=de\r\n"
    "Trukme_Text=250\r\n"
    "\r\n"
    "[.Memo1_Lines]\r\n"
    "Count=2\r\n"
    "Item0=content-type:video/nsv\r\n"
    "Item1=icy-name:FromSettings\r\n";

// The two outputs are declared before the window because members are built in this order and
// destroyed in reverse, and the window writes to them.
struct Window {
  TextOut out;
  TextOut err;
  HeadlessWindow window{out, err};
};

// A command line with just what a headless run needs; options left unset let the values from the
// settings file stand.
CommandLine Files(std::vector<std::string> files) {
  CommandLine line;
  line.action = CommandLine::Action::Run;
  line.headless = true;
  line.files = std::move(files);
  return line;
}

TEST(HeadlessSettingsTest, TheFileGivesEveryStoredControlAndOptionsOverrideThem) {
  TempDir dir;
  const std::string settings = dir.Write("my.ini", kFullFile);
  // The one file that auto-add can find in the directory; it accounts for the file list count of 1
  // below.
  dir.Write("pick.nsv");
  fs::current_path(dir.Path());  // auto-add from the settings picks here

  Window plain;
  // The second path is the window's own file. It does not exist, so the values checked below can
  // come from the named file alone. That file also shows that blanks around a value are dropped ("
  // radio.example ") and that TRUE and True both tick a box.
  ASSERT_TRUE(ApplyHeadlessSettings(plain.window, settings, "/nonexistent/Tilpaxo.ini", plain.err,
                                    "Tilpaxo"));
  // A null environment password means that the variable is not set, so the password from the
  // settings stays in place.
  const Result<> setup = SetUpHeadlessWindow(plain.window, Files({"/a.nsv"}), nullptr);
  ASSERT_TRUE(setup) << setup.error();
  const HeadlessWindow& w = plain.window;
  EXPECT_EQ(w.EditText(EditField::URLLabel), "radio.example");
  EXPECT_EQ(w.EditText(EditField::PortLabel), "9100");
  EXPECT_EQ(w.EditText(EditField::PasswordLabel), "fromSettings");
  EXPECT_EQ(w.EditText(EditField::Kalba), "de");
  EXPECT_EQ(w.EditText(EditField::Trukme), "250");
  EXPECT_EQ(w.HeaderLines(),
            (std::vector<std::string>{"content-type:video/nsv", "icy-name:FromSettings"}));
  EXPECT_FALSE(w.IsChecked(CheckBox::SendFileName));
  EXPECT_TRUE(w.IsChecked(CheckBox::Loop));
  EXPECT_TRUE(w.IsChecked(CheckBox::CantRepeat));
  EXPECT_TRUE(w.IsChecked(CheckBox::AutoAdd));
  EXPECT_EQ(w.FileListCount(), 1);
  EXPECT_EQ(plain.err.Text(), "");

  WriteFile(dir.PathOf("headers"), "icy-name:FromOption\n");
  WriteFile(dir.PathOf("pw"), "fromFile\n");
  CommandLine line = Files({"/a.nsv"});
  line.server = "127.0.0.1";
  line.port = "8000";
  line.passwordFile = dir.PathOf("pw");
  line.headersFile = dir.PathOf("headers");
  line.language = "en";
  line.subtitleDuration = "100";
  Window overridden;
  ASSERT_TRUE(ApplyHeadlessSettings(overridden.window, settings, "/nonexistent", overridden.err,
                                    "Tilpaxo"));
  // The password has three sources here: settings, environment and password file. The file has to
  // win over both others.
  ASSERT_TRUE(SetUpHeadlessWindow(overridden.window, line, "fromEnvironment"));
  const HeadlessWindow& o = overridden.window;
  EXPECT_EQ(o.EditText(EditField::URLLabel), "127.0.0.1");
  EXPECT_EQ(o.EditText(EditField::PortLabel), "8000");
  EXPECT_EQ(o.EditText(EditField::PasswordLabel), "fromFile");
  EXPECT_EQ(o.EditText(EditField::Kalba), "en");
  EXPECT_EQ(o.EditText(EditField::Trukme), "100");
  // The header file replaces the two lines from the settings instead of adding to them.
  EXPECT_EQ(o.HeaderLines(), std::vector<std::string>{"icy-name:FromOption"});
  // The check boxes' options can only turn a box to its non-default state.
  EXPECT_TRUE(o.IsChecked(CheckBox::Loop));
}

TEST(HeadlessSettingsTest, FlagOptionsSetTheirBoxesOverTheSettings) {
  TempDir dir;
  const std::string settings =
      dir.Write("s.ini",
                "[Settings]\r\nLoop_Checked=False\r\nSendFileName_Checked=True\r\n"
                "CantRepeat_Checked=False\r\n");
  // Each flag is set against the value in the file, so a box that kept its stored state would show
  // up below.
  CommandLine line = Files({"/a.nsv"});
  line.loop = true;
  line.sendTitle = false;
  line.noRepeat = true;
  Window w;
  ASSERT_TRUE(ApplyHeadlessSettings(w.window, settings, "/nonexistent", w.err, "Tilpaxo"));
  ASSERT_TRUE(SetUpHeadlessWindow(w.window, line, nullptr));
  EXPECT_TRUE(w.window.IsChecked(CheckBox::Loop));
  EXPECT_FALSE(w.window.IsChecked(CheckBox::SendFileName));
  EXPECT_TRUE(w.window.IsChecked(CheckBox::CantRepeat));
}

struct PasswordCase {
  const char* name;
  bool passwordFile;
  // Null stands for a variable that is not set; an empty string is a password that was given and
  // is empty.
  const char* environment;
  bool settings;
  const char* expected;
};
void PrintTo(const PasswordCase& c, std::ostream* os) {
  *os << c.name;
}

class HeadlessPasswordOrderTest : public ::testing::TestWithParam<PasswordCase> {};

TEST_P(HeadlessPasswordOrderTest, FileThenEnvironmentThenSettingsThenBuiltIn) {
  TempDir dir;
  const PasswordCase& c = GetParam();
  WriteFile(dir.PathOf("pw"), "fromFile\n");
  // A case without settings still gets a file, an empty one, because a named file that is missing
  // would be an error and end the test early.
  const std::string settings =
      dir.Write("s.ini", c.settings ? "[Settings]\r\nPasswordLabel_Text=fromSettings\r\n" : "");
  CommandLine line = Files({"/a.nsv"});
  if (c.passwordFile) line.passwordFile = dir.PathOf("pw");
  Window w;
  ASSERT_TRUE(ApplyHeadlessSettings(w.window, settings, "/nonexistent", w.err, "Tilpaxo"));
  ASSERT_TRUE(SetUpHeadlessWindow(w.window, line, c.environment));
  EXPECT_EQ(w.window.EditText(EditField::PasswordLabel), c.expected);
}

// The rows take the sources away from the top, so each shows the next one winning. An empty
// environment value still counts as given and beats the settings.
INSTANTIATE_TEST_SUITE_P(
    Cases, HeadlessPasswordOrderTest,
    ::testing::Values(PasswordCase{"All", true, "fromEnv", true, "fromFile"},
                      PasswordCase{"NoFile", false, "fromEnv", true, "fromEnv"},
                      PasswordCase{"EmptyEnvironmentStillWins", false, "", true, ""},
                      PasswordCase{"OnlySettings", false, nullptr, true, "fromSettings"},
                      PasswordCase{"Nothing", false, nullptr, false, "vexmuldor"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(HeadlessSettingsTest, TheWindowsFileIsOptionalAndItsFaultsOnlyNoted) {
  TempDir dir;
  // Missing: silence. Unreadable (a directory in its place): one line, built-in values.
  Window missing;
  // Without a named file the window's own path is tried. Its absence is normal on a first run, so
  // it gives no message, and the file is not created either.
  EXPECT_TRUE(ApplyHeadlessSettings(missing.window, std::nullopt, dir / "Tilpaxo.ini", missing.err,
                                    "Tilpaxo"));
  EXPECT_EQ(missing.err.Text(), "");
  EXPECT_FALSE(fs::exists(dir / "Tilpaxo.ini"));

  // A directory under the file's name makes reading fail whatever the user's rights are; removing
  // read permission would not stop root.
  const std::string blocked = dir.MakeDir("Tilpaxo.ini");
  Window unreadable;
  EXPECT_TRUE(
      ApplyHeadlessSettings(unreadable.window, std::nullopt, blocked, unreadable.err, "Tilpaxo"));
  EXPECT_EQ(unreadable.err.Text(), "Tilpaxo: cannot read the settings file " + blocked +
                                       ": not a regular file; the built-in settings are used\n");
  EXPECT_EQ(unreadable.window.EditText(EditField::PasswordLabel), "vexmuldor");

  // The window's file is read from where the program keeps it.
  const std::string windowFile = dir.Write("window.ini", "[Settings]\r\nKalba_Text=lt2\r\n");
  Window found;
  EXPECT_TRUE(ApplyHeadlessSettings(found.window, std::nullopt, windowFile, found.err, "Tilpaxo"));
  EXPECT_EQ(found.window.EditText(EditField::Kalba), "lt2");
}

TEST(HeadlessSettingsTest, ANamedFileMustBeReadable) {
  TempDir dir;
  const std::string windowFile = dir.Write("window.ini", "[Settings]\r\nKalba_Text=lt2\r\n");
  // A missing file and a directory, both with a good window file at hand. Falling back to that
  // file would hide a mistyped path, so the call has to fail and the control keeps its built-in
  // value.
  for (const std::string& named : {dir / "missing.ini", dir.MakeDir("dir.ini")}) {
    Window w;
    const Result<> result = ApplyHeadlessSettings(w.window, named, windowFile, w.err, "Tilpaxo");
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find("cannot read the settings file " + named), std::string::npos)
        << result.error();
    EXPECT_EQ(w.window.EditText(EditField::Kalba), "lithuanian");  // not the window's file
  }
}

TEST(HeadlessSettingsTest, AMalformedIntegerStopsTheApplyingAsInTheWindow) {
  TempDir dir;
  // ShowCmd does not parse as an integer. The valid Kalba_Text=de in the same file is then not
  // taken either, yet the call succeeds: the fault is reported on the error output and the run can
  // go on with built-in values.
  const std::string settings =
      dir.Write("s.ini", "[Settings]\r\nFormVersion=0\r\nShowCmd=abc\r\nKalba_Text=de\r\n");
  Window w;
  ASSERT_TRUE(ApplyHeadlessSettings(w.window, settings, "/nonexistent", w.err, "Tilpaxo"));
  EXPECT_EQ(w.err.Text(), "Tilpaxo: settings file " + settings +
                              ": 'abc' is not a valid integer value; the built-in settings are "
                              "used\n");
  EXPECT_EQ(w.window.EditText(EditField::Kalba), "lithuanian");
}

TEST(HeadlessSettingsTest, TheProgramNeverWritesTheFile) {
  TempDir dir;
  // The comment line and the bare LF ends are details that a rewrite would easily lose, so the
  // byte comparison at the end would notice one.
  const std::string settings = dir.Write("s.ini", "; mine\n[Settings]\nPortLabel_Text=1\n");
  ::chmod(settings.c_str(), 0644);
  // An unpacked copy of the program has its settings file beside it, not there yet.
  const std::string unpacked = dir.MakeDir("unpacked");
  // The program is copied so that the settings path beside it lies in an empty directory, where a
  // newly made file can be noticed.
  fs::copy_file(TILPAXO_EXE, unpacked + "/Tilpaxo");
  // One run names the settings file, the other leaves the program to its own path.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--headless", "--settings", settings, dir / "none.nsv"},
        std::vector<std::string>{"--headless", dir / "none.nsv"}}) {
    // The media file does not exist. The program must end by itself with status 1; the 20 seconds
    // are an upper bound for a run that hangs.
    testing::ChildProcess child(unpacked + "/Tilpaxo", {args, {}});
    EXPECT_EQ(child.Wait(std::chrono::seconds(20)), 1) << child.Stderr();
  }
  EXPECT_EQ(ReadFile(settings), "; mine\n[Settings]\nPortLabel_Text=1\n");
  struct stat info {};
  ASSERT_EQ(::stat(settings.c_str(), &info), 0);
  // The mask drops the file type bits, leaving the permissions that were set above.
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  EXPECT_FALSE(fs::exists(unpacked + "/Tilpaxo.ini"));
}

}  // namespace
}  // namespace tilpaxo
