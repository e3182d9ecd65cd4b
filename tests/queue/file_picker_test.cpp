/*
 * Runs a FilePicker over real directories and checks three things: which names it lists and in
 * what order, which path the selection yields, and where the process's current directory ends up.
 * The fixture builds one tree of matching names, near misses, directories and links. The current
 * directory is state shared by the whole process, which is why TempDir puts it back when a test
 * ends.
 */
#include "queue/file_picker.h"

#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "unprivileged.h"

namespace tilpaxo {
namespace {

using testing::TempDir;
using Names = std::vector<std::string>;

std::string Cwd() {
  return std::filesystem::current_path().string();
}

class FilePickerTest : public ::testing::Test {
 protected:
  // Expected from this tree: a.nsv, b.NSV, C.nsv, d.Nsv and link.nsv. The name .hidden.nsv has the
  // right ending, yet the expected list leaves it out.
  FilePickerTest() {
    for (const char* name :
         {"b.NSV", "a.nsv", "C.nsv", "d.Nsv", "x.txt", "nsv", "a.nsv.txt", ".hidden.nsv", "readme"})
      dir.Write(name);
    dir.MakeDir("dir.nsv");
    dir.MakeDir("sub");
    // A link counts as what it points to: the one to a file is listed, the dangling one and the
    // one to a directory are not.
    std::filesystem::create_symlink(dir / "a.nsv", dir / "link.nsv");
    std::filesystem::create_symlink(dir / "absent", dir / "broken.nsv");
    std::filesystem::create_symlink(dir / "sub", dir / "subdir-link.nsv");
  }
  TempDir dir;
};

TEST(NsvMaskTest, IgnoresLetterCase) {
  const std::pair<const char*, bool> cases[] = {
      {"a.nsv", true}, {"a.NSV", true},   {"a.nSv", true},   {"x.y.nsv", true},
      {".nsv", true},  {"a.nsvx", false}, {"a.nsv ", false}, {"a_nsv", false},
      {"nsv", false},  {"a.ns", false},   {"", false},       {"a.nsv.bak", false},
  };
  for (const auto& [name, matches] : cases) EXPECT_EQ(MatchesNsvMask(name), matches) << name;
}

TEST(JoinPickedPathTest, AddsASlashOnlyWhenMissing) {
  EXPECT_EQ(JoinPickedPath("/", "a.nsv"), "/a.nsv");
  EXPECT_EQ(JoinPickedPath("/media", "a.nsv"), "/media/a.nsv");
  EXPECT_EQ(JoinPickedPath("/media/", "a.nsv"), "/media/a.nsv");
}

TEST_F(FilePickerTest, ListsMatchingRegularFilesSortedIgnoringCase) {
  FilePicker picker;
  ASSERT_TRUE(picker.SetDirectory(dir.Path()));
  // Plain byte order would put C.nsv first, since capitals sort before small letters.
  EXPECT_EQ(picker.Names(), (Names{"a.nsv", "b.NSV", "C.nsv", "d.Nsv", "link.nsv"}));
  EXPECT_EQ(picker.Count(), 5);
}

TEST_F(FilePickerTest, NamesDifferingOnlyInCaseKeepAFixedOrder) {
  TempDir other;
  other.Write("Clip.nsv");
  other.Write("clip.nsv");
  other.Write("CLIP.NSV");
  FilePicker picker;
  ASSERT_TRUE(picker.SetDirectory(other.Path()));
  // The names are equal once case is ignored, so byte order decides: L comes before l, and C
  // before c. Having all three needs a file system that tells case apart.
  EXPECT_EQ(picker.Names(), (Names{"CLIP.NSV", "Clip.nsv", "clip.nsv"}));
}

TEST_F(FilePickerTest, PickedPathJoinsDirectoryAndSelectedName) {
  FilePicker picker;
  ASSERT_TRUE(picker.SetDirectory(dir.Path()));
  EXPECT_EQ(picker.SelectedIndex(), -1);
  EXPECT_EQ(picker.PickedPath(), "");
  picker.Select(2);
  EXPECT_EQ(picker.PickedPath(), dir / "C.nsv");
  picker.Select(5);  // past the end: nothing selected
  EXPECT_EQ(picker.SelectedIndex(), -1);
  EXPECT_EQ(picker.PickedPath(), "");
  // Something must be selected first, or the test would pass even if Select(-1) were ignored.
  picker.Select(0);
  picker.Select(-1);
  EXPECT_EQ(picker.PickedPath(), "");
}

TEST_F(FilePickerTest, RootDirectoryGetsNoSecondSlash) {
  FilePicker picker;
  ASSERT_TRUE(picker.SetDirectory("/"));
  EXPECT_EQ(picker.Directory(), "/");
  EXPECT_EQ(Cwd(), "/");
}

TEST_F(FilePickerTest, EveryChangeOfDirectoryBecomesTheCurrentDirectory) {
  FilePicker picker;
  ASSERT_TRUE(picker.SetDirectory(dir.Path()));
  EXPECT_EQ(Cwd(), dir.Path());
  ASSERT_TRUE(picker.SetDirectory("sub"));  // relative to where the picker stands
  EXPECT_EQ(picker.Directory(), dir / "sub");
  EXPECT_EQ(Cwd(), dir / "sub");
  ASSERT_TRUE(picker.SetDirectory(".."));
  EXPECT_EQ(picker.Directory(), dir.Path());
  // Moves the process away behind the picker's back; Refresh has to return to the picker's own
  // directory.
  std::filesystem::current_path("/");
  picker.Refresh();
  EXPECT_EQ(Cwd(), dir.Path());
}

TEST_F(FilePickerTest, StartsAtTheCurrentDirectory) {
  std::filesystem::current_path(dir.Path());
  FilePicker picker;
  EXPECT_EQ(picker.Directory(), dir.Path());
  EXPECT_EQ(picker.Count(), 5);
}

TEST_F(FilePickerTest, ADirectoryWithoutMatchesOrThatCannotBeEnteredListsNothing) {
  FilePicker picker;
  ASSERT_TRUE(picker.SetDirectory(dir / "sub"));
  EXPECT_EQ(picker.Count(), 0);
  EXPECT_EQ(picker.PickedPath(), "");
  // Back to a directory with five matches, so a count of 0 after the failed change shows that the
  // old list was dropped.
  ASSERT_TRUE(picker.SetDirectory(dir.Path()));
  EXPECT_FALSE(picker.SetDirectory(dir / "missing"));
  EXPECT_EQ(picker.Count(), 0);
  EXPECT_FALSE(picker.SetDirectory(dir / "a.nsv"));
  EXPECT_EQ(picker.Count(), 0);
}

TEST_F(FilePickerTest, AnUnreadableDirectoryListsNothing) {
  const std::string locked = dir.MakeDir("locked");
  dir.Write("locked/in.nsv");
  ::chmod(locked.c_str(), 0111);  // can be entered, not read
  // Permission bits do not hold root back, so the check runs in a child. The three conditions are
  // joined into one result because a failed EXPECT in the child would not be counted here.
  EXPECT_TRUE(testing::RunUnprivileged([&locked] {
    FilePicker picker;
    return picker.SetDirectory(locked) && picker.Count() == 0 && picker.Directory() == locked;
  }));
}

TEST_F(FilePickerTest, ADirectoryThatDisappearsGivesAnEmptyListAtTheNextRefresh) {
  const std::string gone = dir.MakeDir("gone");
  dir.Write("gone/a.nsv");
  FilePicker picker;
  ASSERT_TRUE(picker.SetDirectory(gone));
  picker.Select(0);
  ASSERT_EQ(picker.Count(), 1);
  std::filesystem::remove_all(gone);
  picker.Refresh();
  EXPECT_EQ(picker.Count(), 0);
  EXPECT_EQ(picker.PickedPath(), "");
  dir.MakeDir("gone");
  dir.Write("gone/b.nsv");
  picker.Refresh();  // back again: listed again
  EXPECT_EQ(picker.Names(), (Names{"b.nsv"}));
}

TEST_F(FilePickerTest, RefreshKeepsTheSelectionOnTheSameName) {
  FilePicker picker;
  ASSERT_TRUE(picker.SetDirectory(dir.Path()));
  picker.Select(1);  // b.NSV
  // Sorts between a.nsv and b.NSV, which pushes the selected name from index 1 to 2.
  dir.Write("aa.nsv");
  picker.Refresh();
  EXPECT_EQ(picker.SelectedIndex(), 2);
  EXPECT_EQ(picker.PickedPath(), dir / "b.NSV");
  std::filesystem::remove(dir / "b.NSV");
  picker.Refresh();
  EXPECT_EQ(picker.SelectedIndex(), -1);
}

}  // namespace
}  // namespace tilpaxo
