#include "headless/operator_notes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "headless/headless_window.h"

namespace tilpaxo {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

struct FakeTime {
  Clock::time_point now{};
  OperatorNotes::Clock Get() {
    return [this] { return now; };
  }
};

int CountLines(const std::string& text) {
  int lines = 0;
  for (const char c : text) lines += c == '\n';
  return lines;
}

// A flood gets a burst through, then a few per second; what was left out is counted, not lost
// from sight.
TEST(OperatorNotesTest, AFloodIsCutToAFewPerSecondAndTheRestCounted) {
  TextOut err;
  FakeTime time;
  OperatorNotes notes(err, time.Get());
  for (int i = 0; i < 1000; ++i) notes("note " + std::to_string(i));
  EXPECT_EQ(
      err.Text(),
      "Tilpaxo: note 0\nTilpaxo: note 1\nTilpaxo: note 2\nTilpaxo: note 3\nTilpaxo: note 4\n");

  // At the rate, notes pass again; the first says what was left out.
  size_t mark = err.Text().size();
  for (int i = 0; i < 10; ++i) {
    time.now += milliseconds(250);
    notes("later " + std::to_string(i));
  }
  const std::string later = err.Text().substr(mark);
  EXPECT_EQ(later.rfind("Tilpaxo: (995 notes left out, too many at once)\nTilpaxo: later 0\n", 0),
            0u)
      << later;
  EXPECT_EQ(CountLines(later), 1 + 10);

  // Faster than the rate, some are left out again, and counted at the next that passes.
  mark = err.Text().size();
  for (int i = 0; i < 100; ++i) notes("again");
  time.now += milliseconds(5000);
  notes("calm");
  const std::string again = err.Text().substr(mark);
  EXPECT_LT(CountLines(again), 100);
  EXPECT_NE(again.find(" notes left out, too many at once)\nTilpaxo: calm\n"), std::string::npos)
      << again;
}

TEST(OperatorNotesTest, HeadlessBoxesAndReasonsShareTheLimit) {
  TextOut out, err;
  FakeTime time;
  HeadlessWindow window(out, err, time.Get());
  for (int i = 0; i < 100; ++i) {
    window.ShowReason("SNAFU: cannot connect");
    window.ShowMessage("box");
    window.ShowError("error box");
  }
  EXPECT_EQ(CountLines(err.Text()), OperatorNotes::kBurst);
  // The error box's text gets its full stop as in every error box.
  EXPECT_EQ(err.Text().rfind(
                "Tilpaxo: SNAFU: cannot connect\nTilpaxo: box\nTilpaxo: error: error box.\n", 0),
            0u);
}

TEST(HeadlessWindowLogTest, ALogThatCannotBeWrittenIsSaidOnceAndTheWindowGoesOn) {
  // A device that takes no byte, as standard output on a full disk.
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0) << std::strerror(errno);
  TextOut out(full);
  TextOut err;
  HeadlessWindow window(out, err);
  for (int i = 0; i < 10; ++i) window.AppendLogLine("12:00:00 opened /a.nsv");
  EXPECT_EQ(CountLines(err.Text()), 1);
  EXPECT_NE(err.Text().find("the log cannot be written to standard output (No space left on "
                            "device); streaming goes on"),
            std::string::npos)
      << err.Text();
  EXPECT_EQ(out.Error(), 0) << "the log keeps being tried";
  window.ShowReason("still heard");
  EXPECT_NE(err.Text().find("Tilpaxo: still heard\n"), std::string::npos);
  ::close(full);
}

}  // namespace
}  // namespace tilpaxo
