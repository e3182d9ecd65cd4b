#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tilpaxo::testing {

struct CommandResult {
  std::optional<int> exitCode;  // nullopt when it did not end in time (it is killed then)
  std::string out;
  std::string err;
};

// Runs `argv` (argv[0] is looked up in PATH unless it holds a "/") and waits for it to end.
// `env` changes the environment: nullopt removes a variable.
CommandResult RunCommand(const std::vector<std::string>& argv,
                         const std::map<std::string, std::optional<std::string>>& env = {},
                         std::chrono::milliseconds timeout = std::chrono::seconds(120));

// The full path of `name` in PATH, or an empty text.
std::string FindInPath(const std::string& name);

std::string ReadWholeFile(const std::string& path);

}  // namespace tilpaxo::testing
