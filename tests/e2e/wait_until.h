#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace tilpaxo::testing {

// Asks `done` every 20 ms until it holds or `limit` has passed; its last answer.
inline bool WaitUntil(const std::function<bool()>& done,
                      std::chrono::steady_clock::duration limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace tilpaxo::testing
