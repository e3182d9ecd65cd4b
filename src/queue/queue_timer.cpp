#include "queue/queue_timer.h"

#include <algorithm>
#include <chrono>
#include <numeric>
#include <utility>
#include <vector>

namespace tilpaxo {

namespace {

// With more than ten distinct files a fresh pick exists, so the redraws end; this bound only
// keeps a file list that repeats a path from hanging the window thread.
constexpr int kMaxRedraws = 100000;

}  // namespace

QueueTimer::Seed QueueTimer::ClockSeed() {
  const auto now = std::chrono::high_resolution_clock::now().time_since_epoch().count();
  const auto bits = static_cast<uint64_t>(now);
  return static_cast<Seed>(bits ^ (bits >> 32));
}

QueueTimer::QueueTimer(WindowOps& ui, Seed seed) : ui_(ui), random_(seed) {}

void QueueTimer::AutoAdd() {
  if (ui_.QueueCount() >= kTopUpBelow || !ui_.IsChecked(CheckBox::AutoAdd)) return;
  if (refreshFileList_) refreshFileList_();
  int fileCount = ui_.FileListCount();
  if (fileCount < 1) return;

  std::string picked = PickAtRandom(fileCount);
  if (ui_.IsChecked(CheckBox::CantRepeat)) {
    for (int redraws = 0; redraws < kMaxRedraws && InLastPicks(picked); ++redraws) {
      fileCount = ui_.FileListCount();
      if (fileCount <= kHistorySize) break;
      picked = PickAtRandom(fileCount);
    }
    RecordPick(picked);
  }
  ui_.QueueAppend(picked);
}

QueueTimer::StartPick QueueTimer::PickUntilTaken(const std::function<bool()>& tryStart) {
  if (refreshFileList_) refreshFileList_();
  const int fileCount = ui_.FileListCount();
  if (fileCount < 1) return StartPick::NoFiles;
  // Each file at most once, so a directory of nothing but invalid files ends after one try each.
  std::vector<int> untried(static_cast<size_t>(fileCount));
  std::iota(untried.begin(), untried.end(), 0);
  while (!untried.empty()) {
    std::uniform_int_distribution<size_t> draw(0, untried.size() - 1);
    const size_t at = draw(random_);
    ui_.FileListSelect(untried[at]);
    untried[at] = untried.back();
    untried.pop_back();
    const std::string picked = ui_.FileListPickedPath();
    if (ui_.IsChecked(CheckBox::CantRepeat)) RecordPick(picked);
    ui_.QueueAppend(picked);
    if (tryStart()) return StartPick::Taken;
  }
  return StartPick::AllRefused;
}

void QueueTimer::RecordPick(const std::string& path) {
  std::shift_left(lastPicks_.begin(), lastPicks_.end(), 1);
  lastPicks_.back() = path;
}

std::string QueueTimer::PickAtRandom(int fileCount) {
  std::uniform_int_distribution<int> index(0, fileCount - 1);
  ui_.FileListSelect(index(random_));
  return ui_.FileListPickedPath();
}

bool QueueTimer::InLastPicks(const std::string& path) const {
  return std::find(lastPicks_.begin(), lastPicks_.end(), path) != lastPicks_.end();
}

}  // namespace tilpaxo
