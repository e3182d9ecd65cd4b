/*
 * Runs a child program for the tests and hands back its exit code and output, next to helpers that
 * search PATH and read a file. A bare program name is resolved in the parent's environment, so a
 * PATH passed in `env` does not change which program starts.
 */
#include "run_command.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "child_process.h"

namespace tilpaxo::testing {

std::string FindInPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream directories(path != nullptr ? path : "/usr/bin:/bin");
  std::string directory;
  while (std::getline(directories, directory, ':')) {
    // An empty entry means the current directory: with PATH ":/bin", "ls" is tried as "./ls"
    // first.
    const std::string candidate = (directory.empty() ? "." : directory) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

CommandResult RunCommand(const std::vector<std::string>& argv,
                         const std::map<std::string, std::optional<std::string>>& env,
                         std::chrono::milliseconds timeout) {
  CommandResult result;
  if (argv.empty()) return result;
  std::string program = argv[0];
  if (program.find('/') == std::string::npos) program = FindInPath(program);
  if (program.empty()) {
    // exitCode stays nullopt here, as after a timeout; this text tells the two apart.
    result.err = argv[0] + ": not found in PATH";
    return result;
  }
  ChildProcess child(program, {{argv.begin() + 1, argv.end()}, env});
  result.exitCode = child.Wait(timeout);
  result.out = child.Stdout();
  result.err = child.Stderr();
  return result;
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace tilpaxo::testing
