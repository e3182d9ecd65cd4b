#include "headless/operator_notes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <streambuf>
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
  std::ostringstream err;
  FakeTime time;
  OperatorNotes notes(err, time.Get());
  for (int i = 0; i < 1000; ++i) notes("note " + std::to_string(i));
  EXPECT_EQ(
      err.str(),
      "Tilpaxo: note 0\nTilpaxo: note 1\nTilpaxo: note 2\nTilpaxo: note 3\nTilpaxo: note 4\n");

  // At the rate, notes pass again; the first says what was left out.
  err.str("");
  for (int i = 0; i < 10; ++i) {
    time.now += milliseconds(250);
    notes("later " + std::to_string(i));
  }
  const std::string later = err.str();
  EXPECT_EQ(later.rfind("Tilpaxo: (995 notes left out, too many at once)\nTilpaxo: later 0\n", 0),
            0u)
      << later;
  EXPECT_EQ(CountLines(later), 1 + 10);

  // Faster than the rate, some are left out again, and counted at the next that passes.
  err.str("");
  for (int i = 0; i < 100; ++i) notes("again");
  time.now += milliseconds(5000);
  notes("calm");
  const std::string again = err.str();
  EXPECT_LT(CountLines(again), 100);
  EXPECT_NE(again.find(" notes left out, too many at once)\nTilpaxo: calm\n"), std::string::npos)
      << again;
}

TEST(OperatorNotesTest, HeadlessBoxesAndReasonsShareTheLimit) {
  std::ostringstream out, err;
  FakeTime time;
  HeadlessWindow window(out, err, time.Get());
  for (int i = 0; i < 100; ++i) {
    window.ShowReason("SNAFU: cannot connect");
    window.ShowMessage("box");
    window.ShowError("error box");
  }
  EXPECT_EQ(CountLines(err.str()), OperatorNotes::kBurst);
  // The error box's text gets its full stop as in every error box.
  EXPECT_EQ(err.str().rfind(
                "Tilpaxo: SNAFU: cannot connect\nTilpaxo: box\nTilpaxo: error: error box.\n", 0),
            0u);
}

// A stream buffer that takes nothing, as standard output does once its reader went away.
class RefusingBuffer : public std::streambuf {
 protected:
  int_type overflow(int_type) override { return traits_type::eof(); }
  std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

TEST(HeadlessWindowLogTest, ALogThatCannotBeWrittenIsSaidOnceAndTheWindowGoesOn) {
  RefusingBuffer refusing;
  std::ostream out(&refusing);
  std::ostringstream err;
  HeadlessWindow window(out, err);
  for (int i = 0; i < 10; ++i) window.AppendLogLine("12:00:00 opened /a.nsv");
  EXPECT_EQ(CountLines(err.str()), 1);
  EXPECT_NE(err.str().find("the log cannot be written to standard output"), std::string::npos)
      << err.str();
  EXPECT_NE(err.str().find("streaming goes on"), std::string::npos);
  EXPECT_TRUE(out.good()) << "the log keeps being tried";
  window.ShowReason("still heard");
  EXPECT_NE(err.str().find("Tilpaxo: still heard\n"), std::string::npos);
}

}  // namespace
}  // namespace tilpaxo
