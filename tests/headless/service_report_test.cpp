// What the service manager is told: ready once, signs of life at half its timeout, the stop once,
// and the status bar's words on one line.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "headless/service_notifier.h"

namespace tilpaxo {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Writes each message as one string into a list owned by the test. The report takes over the
// notifier, so the list is held by reference to stay readable from outside, and it has to outlive
// the report.
class RecordingNotifier : public ServiceNotifier {
 public:
  RecordingNotifier(std::vector<std::string>& sent, microseconds timeout)
      : sent_(sent), timeout_(timeout) {}
  void Ready(const std::string& status) override { sent_.push_back("READY " + status); }
  void Status(const std::string& status) override { sent_.push_back("STATUS " + status); }
  void Alive() override { sent_.push_back("ALIVE"); }
  void Stopping() override { sent_.push_back("STOPPING"); }
  // Zero stands for no watchdog; the report then sends no signs of life.
  microseconds WatchdogTimeout() const override { return timeout_; }

 private:
  std::vector<std::string>& sent_;
  microseconds timeout_;
};

// The order of the members matters: sent and now are built before the report that refers to them
// and destroyed after it. The clock function captures this, so a Fixture must stay where it was
// built and not be copied.
struct Fixture {
  explicit Fixture(microseconds timeout)
      : report(std::make_unique<RecordingNotifier>(sent, timeout), [this] { return now; }) {}
  std::vector<std::string> sent;
  // Tests move this by hand; the report reads it through its clock function, so nothing has to
  // sleep.
  Clock::time_point now{};
  ServiceReport report;
};

// Eight calls come to four messages. A status may go out before Ready, the second Ready and the
// second Stopping are dropped, and after the stop neither Status nor Ready gets through.
TEST(ServiceReportTest, ReadyAndStoppingAreSaidOnceAndNothingFollowsTheStop) {
  Fixture f(microseconds(0));
  EXPECT_TRUE(f.report.Active());
  f.report.Status("Connecting...");
  f.report.Ready("On the air");
  f.report.Ready("On the air");
  f.report.Status("On the air; 10 frames");
  f.report.Stopping();
  f.report.Stopping();
  f.report.Status("Stopped");
  f.report.Ready("On the air");
  EXPECT_EQ(f.sent, (std::vector<std::string>{"STATUS Connecting...", "READY On the air",
                                              "STATUS On the air; 10 frames", "STOPPING"}));
}

// Ticks every 20 ms against a timeout of 2 s: a sign of life each second, not one a tick; none at
// all without a watchdog.
TEST(ServiceReportTest, SignsOfLifeComeAtHalfTheTimeout) {
  for (const microseconds timeout : {microseconds(2000000), microseconds(0)}) {
    SCOPED_TRACE(timeout.count());
    Fixture f(timeout);
    std::vector<milliseconds> at;
    const Clock::time_point start = f.now;
    // 251 ticks cover 0 to 5000 ms, both ends included.
    for (int tick = 0; tick <= 250; ++tick) {
      f.now = start + milliseconds(20 * tick);
      // Alive returns nothing to the test, so a longer list after the call is how a sign that was
      // passed on is noticed.
      const size_t before = f.sent.size();
      f.report.Alive();
      if (f.sent.size() > before) {
        EXPECT_EQ(f.sent.back(), "ALIVE");
        at.push_back(std::chrono::duration_cast<milliseconds>(f.now - start));
      }
    }
    if (timeout.count() == 0) {
      EXPECT_TRUE(at.empty());
    } else {
      // Half of 2 s is 1000 ms, which is every 50th tick. The tick at 0 sends nothing: the first
      // interval counts from the start.
      EXPECT_EQ(
          at, (std::vector<milliseconds>{milliseconds(1000), milliseconds(2000), milliseconds(3000),
                                         milliseconds(4000), milliseconds(5000)}));
    }
  }
}

// A tick that comes late is passed on at once, and the next sign is half a timeout after it.
TEST(ServiceReportTest, ALateTickIsPassedOnAtOnce) {
  Fixture f(microseconds(2000000));
  const Clock::time_point start = f.now;
  // The first sign was due at 1000 ms, so the tick at 1700 goes out. The one at 2600 is 900 ms
  // later and is held back; the one at 2700 is a full 1000 ms later and goes out, which makes two.
  f.now = start + milliseconds(1700);
  f.report.Alive();
  f.now = start + milliseconds(2600);
  f.report.Alive();
  f.now = start + milliseconds(2700);
  f.report.Alive();
  EXPECT_EQ(f.sent, (std::vector<std::string>{"ALIVE", "ALIVE"}));
}

// A null notifier is a valid state: the calls do nothing, so callers need not ask Active() first.
TEST(ServiceReportTest, WithoutANotifierNothingIsSaid) {
  ServiceReport report(nullptr);
  EXPECT_FALSE(report.Active());
  report.Ready("On the air");
  report.Status("On the air");
  report.Alive();
  report.Stopping();
}

TEST(ServiceStatusTextTest, TheStatusBarsWordsOnOneLine) {
  StatusReadout::Texts texts;
  texts.state = "On the air";
  texts.progress = "300 frames, 0:00:10";
  texts.position = "0:10 / 1:00";
  texts.bitRate = "41 kbit/s";
  texts.behind = "behind 0 ms";
  texts.reconnects = "2 reconnects";
  struct Case {
    std::string file;
    std::string position;
    std::string expected;
  };
  // The file is cut to its last path component, and the position follows in brackets unless it is
  // empty. Without a file the state stands alone before the first semicolon. The line break comes
  // out as the four visible characters of an escape, not as a byte.
  const Case cases[] = {
      {"/srv/tilpaxo/news/good.nsv", "0:10 / 1:00",
       "On the air: good.nsv (0:10 / 1:00); 300 frames, 0:00:10; 41 kbit/s; behind 0 ms; 2 "
       "reconnects"},
      {"relative.nsv", "",
       "On the air: relative.nsv; 300 frames, 0:00:10; 41 kbit/s; behind 0 ms; "
       "2 reconnects"},
      {"", "", "On the air; 300 frames, 0:00:10; 41 kbit/s; behind 0 ms; 2 reconnects"},
      // A line break would begin another field of the protocol.
      {"/v/two\nlines.nsv", "",
       "On the air: two\\x0Alines.nsv; 300 frames, 0:00:10; 41 kbit/s; behind 0 ms; 2 reconnects"},
  };
  for (const Case& c : cases) {
    // Replaces the position set above, so each case decides whether the brackets appear.
    texts.position = c.position;
    EXPECT_EQ(ServiceStatusText(texts, c.file), c.expected);
  }
}

}  // namespace
}  // namespace tilpaxo
