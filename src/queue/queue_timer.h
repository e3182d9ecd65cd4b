#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <random>
#include <string>

#include "toolkit/window_ops.h"

namespace tilpaxo {

// The queue timer's job (MemoTimer, every 5000 ms while a run goes on): it tops the queue up with a
// random pick from the picker's file list. The station then runs the reconnect watchdog.
class QueueTimer {
 public:
  using Seed = std::mt19937::result_type;
  static constexpr int kHistorySize = 10;
  static constexpr int kTopUpBelow = 3;

  // A seed taken from the clock, for the one seeding of a run of the program.
  static Seed ClockSeed();

  explicit QueueTimer(WindowOps& ui, Seed seed = ClockSeed());

  // Called before a pick is made, for hosts whose file list is only current once re-read.
  void SetFileListRefresh(std::function<void()> refresh) { refreshFileList_ = std::move(refresh); }

  // Auto-add: with fewer than kTopUpBelow queued and AutoAdd checked, appends a random pick.
  void AutoAdd();

  enum class StartPick { NoFiles, Taken, AllRefused };
  // Before a start with an empty queue and auto-add on: picks a file of the list at random,
  // appends it as the timer does (recorded in LastPicks with CantRepeat on) and asks `tryStart`
  // whether the start took it. A refused pick is never drawn again; the next one is tried until
  // one is taken or every listed file was refused.
  StartPick PickUntilTaken(const std::function<bool()>& tryStart);

  // Oldest in slot 0, newest in slot 9; only picks made with CantRepeat on.
  const std::array<std::string, kHistorySize>& LastPicks() const { return lastPicks_; }

 private:
  // Selects a random file in the picker and returns its picked path.
  std::string PickAtRandom(int fileCount);
  bool InLastPicks(const std::string& path) const;
  void RecordPick(const std::string& path);

  WindowOps& ui_;
  std::function<void()> refreshFileList_;
  std::mt19937 random_;
  std::array<std::string, kHistorySize> lastPicks_{};
};

}  // namespace tilpaxo
