// The handler runner: handlers inside handlers, and the end acted on only by the outermost one.
#include "host/handler_runner.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace tilpaxo {
namespace {

// Records what the runner reports, in order, with the depth at each report.
class RunnerTest : public ::testing::Test {
 protected:
  // Hands the runner two callbacks: one for a handler that failed, one for the step after the
  // outermost handler. Both use events_ and runner_ through this, which is sound because they are
  // first called when a test runs something, after both members are built.
  RunnerTest()
      : runner_({[this](const std::string& what) { Note("failed " + what); },
                 [this] { Note(runner_.EndRequested() ? "after, end requested" : "after"); }}) {}

  // The number after the @ is the nesting depth at that moment; 0 means that no handler is
  // running.
  void Note(const std::string& event) {
    events_.push_back(event + " @" + std::to_string(runner_.Depth()));
  }

  std::vector<std::string> events_;
  HandlerRunner runner_;
};

// Four handlers run within the first call, yet a single "after" follows them. It is noted at depth
// 0, so the count has gone down before the step runs, and the separate call at the end gets a step
// of its own.
TEST_F(RunnerTest, OnlyTheOutermostHandlerIsFollowedByTheAfterStep) {
  runner_.Run([this] {
    Note("outer");
    runner_.Run([this] {
      Note("inner");
      runner_.Run([this] { Note("innermost"); });
    });
    runner_.Run([this] { Note("second inner"); });
    Note("outer again");
  });
  runner_.Run([this] { Note("next"); });
  EXPECT_EQ(events_,
            (std::vector<std::string>{"outer @1", "inner @2", "innermost @3", "second inner @2",
                                      "outer again @1", "after @0", "next @1", "after @0"}));
  EXPECT_FALSE(runner_.Busy());
}

TEST_F(RunnerTest, AnEndRequestedInsideWaitsForTheOutermostHandler) {
  runner_.Run([this] {
    runner_.Run([this] {
      // At depth 2 the request is just remembered. The waits are told at once, but both handlers
      // still run to their end before the after step sees the request.
      runner_.RequestEnd();
      // A pumped wait in the middle gives up at once.
      EXPECT_FALSE(runner_.WaitsMayGoOn());
      Note("inner returns");
    });
    Note("outer returns");
  });
  EXPECT_EQ(events_, (std::vector<std::string>{"inner returns @2", "outer returns @1",
                                               "after, end requested @0"}));
}

TEST_F(RunnerTest, AnEndRequestedWhileIdleIsActedOnAtOnce) {
  EXPECT_TRUE(runner_.WaitsMayGoOn());
  // With no handler to wait for, the request itself runs the after step.
  runner_.RequestEnd();
  EXPECT_EQ(events_, (std::vector<std::string>{"after, end requested @0"}));
}

TEST_F(RunnerTest, AFailureEndsOnlyItsOwnHandler) {
  runner_.Run([this] {
    runner_.Run([] { throw std::runtime_error("disk gone"); });
    Note("outer goes on");
    // An int is not a std::exception and has no text, so it is reported as an unknown error. The
    // report comes at depth 2, while the failed handler still counts as running.
    runner_.Run([] { throw 42; });
  });
  EXPECT_EQ(events_, (std::vector<std::string>{"failed disk gone @2", "outer goes on @1",
                                               "failed unknown error @2", "after @0"}));
  EXPECT_FALSE(runner_.Busy());
}

// Uses a runner of its own whose failure callback throws. That exception leaves Run, so the depth
// has to be restored while the stack unwinds; a count left at 1 would make later handlers look
// nested and hold back their after step.
TEST_F(RunnerTest, AReportThatThrowsStillLeavesTheDepthRight) {
  HandlerRunner runner({[](const std::string&) { throw std::runtime_error("report failed"); }, {}});
  EXPECT_THROW(runner.Run([] { throw std::runtime_error("first"); }), std::runtime_error);
  EXPECT_EQ(runner.Depth(), 0);
}

TEST_F(RunnerTest, NothingRunsOnceFinished) {
  runner_.Run([this] {
    // The end is requested first and Finish follows inside the same handler. Finishing wins: the
    // nested handler does not run and no after step follows the outer one.
    runner_.RequestEnd();
    runner_.Finish();
    runner_.Run([this] { Note("nested after the finish"); });
  });
  // Handlers and requests that arrive later are dropped silently, so the list of events stays
  // empty.
  runner_.Run([this] { Note("later"); });
  runner_.RequestEnd();
  EXPECT_EQ(events_, std::vector<std::string>{}) << "the after step is not repeated either";
  EXPECT_TRUE(runner_.Finished());
  EXPECT_FALSE(runner_.WaitsMayGoOn());
}

}  // namespace
}  // namespace tilpaxo
