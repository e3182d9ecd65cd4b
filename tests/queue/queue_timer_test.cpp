/*
 * Checks when the timer adds a file to the queue, which file it picks, and what it remembers of
 * past picks. The timer is given a known seed, so tests replay its draws with a reference
 * std::mt19937 and know the expected index. With CantRepeat on, picks go into a history of ten
 * slots, newest last, which later picks must avoid when there are more than ten files. The
 * fixture's timer lives through a whole test, so its generator and history carry on from pick to
 * pick.
 */
#include "queue/queue_timer.h"

#include <algorithm>
#include <set>

#include <gtest/gtest.h>

#include "fake_window.h"

namespace tilpaxo {
namespace {

using testing::FakeWindow;
using Entries = std::vector<std::string>;

constexpr QueueTimer::Seed kSeed = 4242;

class QueueTimerTest : public ::testing::Test {
 protected:
  QueueTimerTest() {
    window.fileDirectory = "/clips";
    SetFiles(3);
  }
  void SetFiles(int count) {
    window.files.clear();
    for (int i = 0; i < count; ++i) window.files.push_back("f" + std::to_string(i) + ".nsv");
  }
  // The picked path of the file at `index`.
  std::string Path(int index) const {
    return "/clips/" + window.files.at(static_cast<size_t>(index));
  }
  // Runs the timer once on an empty queue and returns what it added.
  std::string PickOnce() {
    // Three or more entries would keep AutoAdd from adding.
    window.queue.clear();
    timer.AutoAdd();
    EXPECT_EQ(window.queue.size(), 1u);
    // A failed EXPECT does not stop the function, and back() on an empty vector is undefined.
    return window.queue.empty() ? std::string() : window.queue.back();
  }

  FakeWindow window;
  QueueTimer timer{window, kSeed};
};

TEST_F(QueueTimerTest, AutoAddNeedsAShortQueueTheOptionAndAFile) {
  struct Case {
    int queued;
    bool autoAdd;
    int files;
    bool adds;
  };
  // The limit lies between two and three queued entries: {2, true, 3} adds, {3, true, 3} does not.
  const Case cases[] = {
      {0, true, 3, true},  {2, true, 3, true},   {2, true, 1, true},  {3, true, 3, false},
      {7, true, 3, false}, {0, false, 3, false}, {0, true, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::make_tuple(c.queued, c.autoAdd, c.files)));
    window.queue.assign(static_cast<size_t>(c.queued), "queued");
    window.Check(CheckBox::AutoAdd, c.autoAdd);
    SetFiles(c.files);
    timer.AutoAdd();
    EXPECT_EQ(window.queue.size(), static_cast<size_t>(c.queued + (c.adds ? 1 : 0)));
    if (c.adds) {
      // rfind with start 0 can match only at the front, so this tests the prefix.
      EXPECT_EQ(window.queue.back().rfind("/clips/f", 0), 0u) << window.queue.back();
      EXPECT_TRUE(std::equal(window.queue.begin(), window.queue.end() - 1,
                             Entries(static_cast<size_t>(c.queued), "queued").begin()));
    }
  }
}

TEST_F(QueueTimerTest, EachPickMovesThePickersSelectionToIt) {
  window.Check(CheckBox::AutoAdd, true);
  SetFiles(5);
  for (const bool cantRepeat : {false, true}) {
    window.Check(CheckBox::CantRepeat, cantRepeat);
    for (int run = 0; run < 20; ++run) {
      const std::string picked = PickOnce();
      EXPECT_EQ(picked, window.FileListPickedPath());
    }
  }
}

TEST_F(QueueTimerTest, WithoutCantRepeatPicksFollowTheGeneratorAndAreNotRecorded) {
  window.Check(CheckBox::AutoAdd, true);
  SetFiles(4);
  std::mt19937 reference(kSeed);
  for (int run = 0; run < 50; ++run) {
    // The timer must take one draw of the same range per pick, or the two generators drift apart.
    std::uniform_int_distribution<int> index(0, 3);
    EXPECT_EQ(PickOnce(), Path(index(reference)));
  }
  for (const std::string& slot : timer.LastPicks()) EXPECT_EQ(slot, "");
}

// With ten files, ten different past picks can cover them all, so avoiding them would leave
// nothing to choose; the first draw stands even when it repeats.
TEST_F(QueueTimerTest, TenFilesOrFewerTakeTheFirstPickAndRecordItAgain) {
  window.Check(CheckBox::AutoAdd, true);
  window.Check(CheckBox::CantRepeat, true);
  for (const int files : {1, 2, 10}) {
    SCOPED_TRACE(files);
    SetFiles(files);
    std::mt19937 reference(kSeed);
    // A new timer for each count starts again from the seed, in step with reference, and with an
    // empty history.
    QueueTimer fresh{window, kSeed};
    Entries picks;
    for (int run = 0; run < 40; ++run) {
      window.queue.clear();
      fresh.AutoAdd();
      ASSERT_EQ(window.queue.size(), 1u);
      std::uniform_int_distribution<int> index(0, files - 1);
      EXPECT_EQ(window.queue.back(), Path(index(reference)));
      picks.push_back(window.queue.back());
      EXPECT_EQ(fresh.LastPicks().back(), picks.back());
    }
    // The history is the last ten picks, repeats included.
    EXPECT_TRUE(std::equal(fresh.LastPicks().begin(), fresh.LastPicks().end(), picks.end() - 10));
  }
}

TEST_F(QueueTimerTest, MoreThanTenFilesNeverRepeatAnyOfTheLastTenPicks) {
  window.Check(CheckBox::AutoAdd, true);
  window.Check(CheckBox::CantRepeat, true);
  // Eleven is the smallest count at which ten remembered picks always leave a file free.
  for (const int files : {11, 12, 30}) {
    SCOPED_TRACE(files);
    SetFiles(files);
    for (int run = 0; run < 500; ++run) {
      // A copy, because the pick itself changes the history.
      const auto before = timer.LastPicks();
      const std::string picked = PickOnce();
      EXPECT_EQ(std::count(before.begin(), before.end(), picked), 0) << picked;
      EXPECT_EQ(picked, window.FileListPickedPath());
    }
  }
  // With eleven files every eleven picks in a row are all different.
  SetFiles(11);
  Entries picks;
  for (int run = 0; run < 200; ++run) picks.push_back(PickOnce());
  // Starts run from 0 to 189, which makes 190 overlapping groups of eleven.
  for (size_t start = 0; start + 11 <= picks.size(); ++start) {
    EXPECT_EQ(std::set<std::string>(picks.begin() + start, picks.begin() + start + 11).size(), 11u);
  }
}

TEST_F(QueueTimerTest, HistoryShiftsOldestOutOfSlotZero) {
  window.Check(CheckBox::AutoAdd, true);
  window.Check(CheckBox::CantRepeat, true);
  SetFiles(20);
  Entries picks;
  for (int run = 0; run < 3; ++run) picks.push_back(PickOnce());
  std::array<std::string, 10> expected{};
  // Three picks fill slots 7 to 9 in order; slots 0 to 6 are still empty.
  std::copy(picks.begin(), picks.end(), expected.end() - 3);
  EXPECT_EQ(timer.LastPicks(), expected);
  // Twelve picks in total now, so the first two have dropped out and slot 0 holds the third.
  for (int run = 0; run < 9; ++run) picks.push_back(PickOnce());
  std::copy(picks.end() - 10, picks.end(), expected.begin());
  EXPECT_EQ(timer.LastPicks(), expected);
}

TEST_F(QueueTimerTest, PicksWithTheOptionOffLeaveTheHistoryAlone) {
  window.Check(CheckBox::AutoAdd, true);
  window.Check(CheckBox::CantRepeat, true);
  SetFiles(20);
  const std::string recorded = PickOnce();
  window.Check(CheckBox::CantRepeat, false);
  for (int run = 0; run < 30; ++run) PickOnce();
  std::array<std::string, 10> expected{};
  expected.back() = recorded;
  EXPECT_EQ(timer.LastPicks(), expected);
}

TEST_F(QueueTimerTest, TheFileListIsRefreshedBeforeAPickOnly) {
  window.Check(CheckBox::AutoAdd, true);
  int refreshes = 0;
  // The callback swaps the file list, so the queued path below proves that the refresh ran before
  // the pick and not after it.
  timer.SetFileListRefresh([&] {
    ++refreshes;
    window.files = {"new.nsv"};
  });
  window.queue = {"a", "b", "c"};
  timer.AutoAdd();
  EXPECT_EQ(refreshes, 0);
  window.queue.clear();
  timer.AutoAdd();
  EXPECT_EQ(refreshes, 1);
  EXPECT_EQ(window.queue, (Entries{"/clips/new.nsv"}));
}

}  // namespace
}  // namespace tilpaxo
