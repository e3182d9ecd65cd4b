/*
 * Calls the handlers of PlayQueue directly against a FakeWindow. A test sets the window's lists,
 * selections or dialog answers, calls a handler, then reads the queue and the error texts back
 * from the same window. The handlers take no paths as arguments, so whatever they add comes from
 * the window's state.
 */
#include "queue/play_queue.h"

#include <gtest/gtest.h>

#include "fake_window.h"
#include "unprivileged.h"

namespace tilpaxo {
namespace {

using testing::FakeWindow;
using testing::TempDir;
using Entries = std::vector<std::string>;

class PlayQueueTest : public ::testing::Test {
 protected:
  PlayQueueTest() {
    window.fileDirectory = "/media/clips";
    window.files = {"a.nsv", "b.nsv"};
  }
  FakeWindow window;
  // Must stay below window, which it is built from: members are constructed in declaration order
  // and destroyed in reverse.
  PlayQueue queue{window};
};

TEST_F(PlayQueueTest, DoubleClickAndEnterAppendThePickedPathAtTheEnd) {
  window.queue = {"/first.nsv"};
  window.fileSelected = 1;
  queue.FileListBox1DblClick();
  window.fileSelected = 0;
  queue.FileListBox1KeyUp(kEnterKey);
  queue.FileListBox1DblClick();  // the same file again: duplicates are kept
  EXPECT_EQ(window.queue, (Entries{"/first.nsv", "/media/clips/b.nsv", "/media/clips/a.nsv",
                                   "/media/clips/a.nsv"}));
}

TEST_F(PlayQueueTest, NoSelectionAppendsAnEmptyEntry) {
  window.fileSelected = -1;
  queue.FileListBox1DblClick();
  queue.FileListBox1KeyUp(kEnterKey);
  // The empty picked path is queued as it is, once per event.
  EXPECT_EQ(window.queue, (Entries{"", ""}));
}

TEST_F(PlayQueueTest, OtherKeysInEitherListDoNothing) {
  window.fileSelected = 0;
  window.queue = {"x", "y"};
  window.queueSelected = 0;
  for (const int key : {0, 8, 10, 32, 45, 47, 127}) {
    queue.FileListBox1KeyUp(key);
    queue.ListBox2KeyUp(key);
  }
  // Enter acts in the file list and Delete in the queue; swapped over, neither does anything.
  queue.ListBox2KeyUp(kEnterKey);
  queue.FileListBox1KeyUp(kDeleteKey);
  EXPECT_EQ(window.queue, (Entries{"x", "y"}));
  EXPECT_EQ(window.queueSelected, 0);
}

TEST_F(PlayQueueTest, DeleteRemovesOnlyTheSelectedEntryAndClearsTheSelection) {
  // The text b stands at index 1 and index 3, so the result shows that removal goes by index and
  // not by text.
  window.queue = {"a", "b", "", "b", "c"};
  window.queueSelected = 1;
  queue.ListBox2KeyUp(kDeleteKey);
  EXPECT_EQ(window.queue, (Entries{"a", "", "b", "c"}));
  EXPECT_EQ(window.queueSelected, -1);
  // Nothing selected now: a second Delete does nothing.
  queue.ListBox2KeyUp(kDeleteKey);
  EXPECT_EQ(window.queue, (Entries{"a", "", "b", "c"}));
  // The selection has to be set anew because the first Delete reset it to -1; index 3 is now the
  // last entry, c.
  window.queueSelected = 3;
  queue.ListBox2KeyUp(kDeleteKey);
  EXPECT_EQ(window.queue, (Entries{"a", "", "b"}));
  window.queueSelected = 0;
  queue.ListBox2KeyUp(kDeleteKey);
  EXPECT_EQ(window.queue, (Entries{"", "b"}));
}

TEST_F(PlayQueueTest, DeleteWithASelectionPastTheEndDoesNothing) {
  window.queue = {"a"};
  // Index 5 with one entry: erasing without a range check would reach beyond the end.
  window.queueSelected = 5;
  queue.ListBox2KeyUp(kDeleteKey);
  EXPECT_EQ(window.queue, (Entries{"a"}));
}

TEST_F(PlayQueueTest, ClearEmptiesTheQueueAndLeavesNowPlayingAlone) {
  window.SetEditText(EditField::NowPlaying, "/playing.nsv");
  window.queue = {"a", "a", ""};
  queue.N1Click();
  EXPECT_TRUE(window.queue.empty());
  queue.N1Click();
  EXPECT_TRUE(window.queue.empty());
  EXPECT_EQ(window.EditText(EditField::NowPlaying), "/playing.nsv");
}

TEST_F(PlayQueueTest, AddPlaylistCancelledChangesNothing) {
  window.queue = {"a"};
  // An answer of nullopt plays the user cancelling the dialog.
  window.openDialogAnswers.push_back(std::nullopt);
  queue.Addplaylist1Click();
  EXPECT_EQ(window.queue, (Entries{"a"}));
  EXPECT_TRUE(window.errors.empty());
  EXPECT_TRUE(window.messages.empty());
}

TEST_F(PlayQueueTest, AddPlaylistImportsTheChosenFileAfterWhatIsQueued) {
  TempDir dir;
  const std::string clip = dir.Write("clip.nsv");
  // The / binds tighter than +, so the newline is part of the name handed to dir and ends up after
  // the path. gone.nsv does not exist and is left out without an error.
  const std::string list = dir.Write("list.m3u", "#EXTM3U\n" + clip + "\n" + dir / "gone.nsv\n");
  window.queue = {"a"};
  window.openDialogAnswers.push_back(list);
  queue.Addplaylist1Click();
  EXPECT_EQ(window.queue, (Entries{"a", clip}));
  EXPECT_TRUE(window.errors.empty());
}

TEST_F(PlayQueueTest, AddPlaylistWithAMissingNameShowsFileNotFound) {
  TempDir dir;
  window.queue = {"a"};
  window.openDialogAnswers.push_back(dir / "typed-but-missing.m3u");
  queue.Addplaylist1Click();
  EXPECT_EQ(window.queue, (Entries{"a"}));
  EXPECT_EQ(window.errors, (Entries{"File not found."}));
}

}  // namespace
}  // namespace tilpaxo
