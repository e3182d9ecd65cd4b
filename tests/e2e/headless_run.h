#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"

// Starting `Tilpaxo --headless` against a server and stopping it as an operator would. Included by
// test programs that define TILPAXO_EXE, the program under test.
namespace tilpaxo::testing {

inline constexpr const char* kStopLine = "disconnected from server, my master :)";

// Tilpaxo --headless --port PORT --password-file FILE OPTIONS..., with TILPAXO_PASSWORD unset so
// that only the file gives the password.
inline std::unique_ptr<ChildProcess> StartHeadless(int port, const std::string& passwordFile,
                                                   const std::vector<std::string>& options) {
  std::vector<std::string> args{"--headless", "--port", std::to_string(port), "--password-file",
                                passwordFile};
  args.insert(args.end(), options.begin(), options.end());
  return std::make_unique<ChildProcess>(
      TILPAXO_EXE, ChildProcess::Options{args, {{"TILPAXO_PASSWORD", std::nullopt}}});
}

// SIGTERM ends the run within `limit`, with status 0 and the stop line last.
inline void ExpectPromptStop(ChildProcess& tilpaxo, std::chrono::steady_clock::duration limit) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point signalled = Clock::now();
  tilpaxo.Signal(SIGTERM);
  const std::optional<int> exitCode = tilpaxo.Wait(std::chrono::seconds(15));
  ASSERT_TRUE(exitCode.has_value()) << "still running 15 s after SIGTERM";
  EXPECT_LE(Clock::now() - signalled, limit)
      << "stopped " << std::chrono::duration<double>(Clock::now() - signalled).count()
      << " s after SIGTERM";
  EXPECT_EQ(*exitCode, 0) << tilpaxo.Stderr();
  const std::vector<std::string> messages = tilpaxo.StdoutMessages();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(), kStopLine);
}

}  // namespace tilpaxo::testing
