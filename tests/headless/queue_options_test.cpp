// The command line's queue options: playlists as arguments, --auto-add and --no-repeat.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"
#include "headless/headless_setup.h"
#include "headless/headless_window.h"
#include "host/command_line.h"
#include "station/station.h"

namespace tilpaxo {
namespace {

using testing::TempDir;
using testing::WriteFile;
using Entries = std::vector<std::string>;

// The picker moves the process's current directory; put it back.
class KeepCurrentDirectory {
 public:
  // The directory is read at construction, so the object has to be declared before the setup or
  // picker call that changes it.
  KeepCurrentDirectory() : saved_(std::filesystem::current_path()) {}
  ~KeepCurrentDirectory() {
    // With an error_code the call reports failure instead of throwing; an exception leaving a
    // destructor would end the whole test program.
    std::error_code ignored;
    std::filesystem::current_path(saved_, ignored);
  }

 private:
  std::filesystem::path saved_;
};

// Gathers the queue by index into one vector, so a failed comparison prints the whole queue and
// not just the first entry that differs.
Entries QueueOf(const HeadlessWindow& window) {
  Entries entries;
  for (int i = 0; i < window.QueueCount(); ++i) entries.push_back(window.QueueItem(i));
  return entries;
}

// Marks and files are parallel lists: index i of playlists belongs to index i of files.
TEST(QueueOptionsTest, PlaylistArgumentsAreMarkedInArgumentOrder) {
  const Result<CommandLine> parsed =
      ParseCommandLine({"--headless", "/v/a.nsv", "/v/b.M3U", "/v/c.txt", "--playlist", "/v/d.lst",
                        "/v/e.m3u8", "--no-repeat", "--auto-add", "clips"});
  ASSERT_TRUE(parsed) << parsed.error();
  const CommandLine& line = *parsed;
  ASSERT_EQ(line.action, CommandLine::Action::Run);
  EXPECT_EQ(line.files, (Entries{"/v/a.nsv", "/v/b.M3U", "/v/c.txt", "/v/d.lst", "/v/e.m3u8"}));
  // The endings .M3U (in capitals) and .txt mark a file by themselves. The .lst file is marked
  // because --playlist stands before it, and .m3u8 without that option stays a plain file.
  EXPECT_EQ(line.playlists, (std::vector<bool>{false, true, true, true, false}));
  // Unlike the files, the directory is kept as typed and is not made absolute by the parser.
  EXPECT_EQ(line.autoAddDirectory, "clips");
  EXPECT_TRUE(line.noRepeat);
  const Result<CommandLine> plain = ParseCommandLine({"--headless", "/v/a.nsv"});
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_FALSE(plain->autoAddDirectory.has_value());
  EXPECT_FALSE(plain->noRepeat);
}

// Runs the whole setup on a hand-built command line: the picker enters clips, and the list's
// relative lines are judged from there. The same file is named three times in all, to show that
// --no-repeat does not thin out the queue at the start.
TEST(QueueOptionsTest, SetupImportsPlaylistsAndPutsThePickerAtTheAutoAddDirectory) {
  KeepCurrentDirectory keep;
  TempDir dir;
  const std::string clips = dir.PathOf("clips");
  std::filesystem::create_directory(clips);
  WriteFile(clips + "/one.nsv", "x");
  WriteFile(clips + "/Two.NSV", "x");
  WriteFile(dir.PathOf("loose.nsv"), "x");
  // Relative lines are tested against the picker's directory, where they will be opened.
  WriteFile(dir.PathOf("list.m3u"),
            "#EXTM3U\r\none.nsv\r\n" + dir.PathOf("loose.nsv") + "\r\nno.nsv");

  CommandLine line;
  line.action = CommandLine::Action::Run;
  line.headless = true;
  line.files = {dir.PathOf("loose.nsv"), dir.PathOf("list.m3u"), dir.PathOf("missing.m3u"),
                dir.PathOf("loose.nsv")};
  line.playlists = {false, true, true};  // the last entry has no mark: a plain file
  line.autoAddDirectory = clips;
  line.noRepeat = true;

  TextOut out, err;
  HeadlessWindow window(out, err);
  const Result<> result = SetUpHeadlessWindow(window, line, nullptr);
  ASSERT_TRUE(result) << result.error();
  // Traced by argument: loose.nsv is queued; list.m3u gives one.nsv, kept relative because it
  // exists in clips, and the absolute loose.nsv, while its no.nsv is dropped; missing.m3u gives
  // nothing; the unmarked last entry is queued as it stands.
  EXPECT_EQ(QueueOf(window), (Entries{dir.PathOf("loose.nsv"), "one.nsv", dir.PathOf("loose.nsv"),
                                      dir.PathOf("loose.nsv")}));
  // A playlist that cannot be found is reported on the error output, but the setup still succeeds
  // and goes on to the next argument.
  EXPECT_NE(err.Text().find("File not found."), std::string::npos) << err.Text();
  EXPECT_TRUE(window.IsChecked(CheckBox::AutoAdd));
  EXPECT_TRUE(window.IsChecked(CheckBox::CantRepeat));
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(clips));
  // Two.NSV counts although its ending is in capitals. It comes at index 1, after one.nsv, so the
  // order ignores case; by byte value the capital T would come first.
  ASSERT_EQ(window.FileListCount(), 2);
  window.FileListSelect(1);
  EXPECT_EQ(window.FileListPickedPath(), clips + "/Two.NSV");
}

// The failure comes back as the setup's result, and its message has to name the directory so the
// user can tell which argument was wrong.
TEST(QueueOptionsTest, AnAutoAddDirectoryThatCannotBeEnteredIsAUsageError) {
  KeepCurrentDirectory keep;
  TempDir dir;
  CommandLine line;
  line.files = {"/a.nsv"};
  line.autoAddDirectory = dir.PathOf("absent");
  TextOut out, err;
  HeadlessWindow window(out, err);
  const Result<> result = SetUpHeadlessWindow(window, line, nullptr);
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("absent"), std::string::npos) << result.error();
}

// An empty directory is waited for at the start; one that cannot be listed would look empty for
// ever, so it fails the setup as one that cannot be entered does. An empty one is accepted.
TEST(QueueOptionsTest, AnAutoAddDirectoryThatCannotBeListedIsAUsageErrorAndAnEmptyOneIsNot) {
  KeepCurrentDirectory keep;
  TempDir dir;
  CommandLine line;
  line.autoAddDirectory = dir.MakeDir("empty");
  TextOut out, err;
  // Each setup gets a window of its own, so the second one starts without anything the first has
  // left behind.
  HeadlessWindow empty(out, err);
  const Result<> accepted = SetUpHeadlessWindow(empty, line, nullptr);
  EXPECT_TRUE(accepted) << accepted.error();
  EXPECT_EQ(empty.FileListCount(), 0);
  // GTEST_SKIP returns from the test here, so the empty directory above is still checked when
  // running as root.
  if (::geteuid() == 0) GTEST_SKIP() << "root lists a directory whatever its mode";
  const std::string locked = dir.MakeDir("locked");
  ASSERT_EQ(::chmod(locked.c_str(), 0100), 0);  // may be entered, not listed
  line.autoAddDirectory = locked;
  HeadlessWindow window(out, err);
  // The result is only stored here. The mode is restored before the assertions, because a failing
  // ASSERT returns at once and would leave a directory that cannot be listed for TempDir to clear
  // away.
  const Result<> result = SetUpHeadlessWindow(window, line, nullptr);
  ::chmod(locked.c_str(), 0700);
  ASSERT_FALSE(result);
  // The whole message is compared, with the system's own words for the error at its end.
  EXPECT_EQ(result.error(),
            "auto-add: cannot read the directory " + locked + ": Permission denied");
}

TEST(QueueOptionsTest, WithoutAutoAddTheFileListIsEmptyAndNothingIsChecked) {
  CommandLine line;
  line.files = {"/a.nsv"};
  TextOut out, err;
  HeadlessWindow window(out, err);
  ASSERT_TRUE(SetUpHeadlessWindow(window, line, nullptr));
  EXPECT_EQ(window.FileListCount(), 0);
  // With no file picked the path is an empty string, not the bare directory.
  EXPECT_EQ(window.FileListPickedPath(), "");
  EXPECT_FALSE(window.IsChecked(CheckBox::AutoAdd));
  EXPECT_FALSE(window.IsChecked(CheckBox::CantRepeat));
}

// Puts the window in the auto-add state by hand, without the setup, and then fires the station's
// timer handler directly, so no real time has to pass.
TEST(QueueOptionsTest, TheStationsQueueTimerPicksFromThePickerAndKeepsAnAutoAddRunGoing) {
  KeepCurrentDirectory keep;
  TempDir dir;
  WriteFile(dir.PathOf("only.nsv"), "x");
  TextOut out, err;
  HeadlessWindow window(out, err);
  ASSERT_TRUE(window.SetPickerDirectory(dir.Path()));
  window.SetChecked(CheckBox::AutoAdd, true);
  Station station(window);
  station.FormCreate();
  station.MemoTimerTimer();  // not streaming: adds, but logs in nowhere
  EXPECT_EQ(QueueOf(window), (Entries{dir.PathOf("only.nsv")}));
  // Adding the file leaves it picked, so the next tick has something to add again.
  EXPECT_EQ(window.FileListPickedPath(), dir.PathOf("only.nsv"));
  EXPECT_TRUE(out.Text().empty()) << out.Text();
}

}  // namespace
}  // namespace tilpaxo
