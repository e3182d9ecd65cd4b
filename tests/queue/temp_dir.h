#pragma once

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace tilpaxo::testing {

// A fresh directory under the system's temp directory, removed with its contents at the end.
// The process's current directory is put back as well, since the picker moves it.
class TempDir {
 public:
  TempDir() : savedCwd_(std::filesystem::current_path()) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tilpaxo-queue-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
    // Readable by everyone, so the tests that drop privileges can still reach it.
    std::filesystem::permissions(path_, std::filesystem::perms(0755));
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::current_path(savedCwd_, ignored);
    // Give back permissions that tests took away, so everything can be removed.
    for (auto it = std::filesystem::recursive_directory_iterator(
             path_, std::filesystem::directory_options::skip_permission_denied, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
      if (!it->is_symlink(ignored))
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  // Writes `bytes` to the file `name` and returns its full path.
  std::string Write(const std::string& name, const std::string& bytes = "x") const {
    const std::string full = *this / name;
    std::ofstream out(full, std::ios::binary);
    out << bytes;
    return full;
  }
  std::string MakeDir(const std::string& name) const {
    const std::string full = *this / name;
    std::filesystem::create_directories(full);
    return full;
  }

 private:
  std::filesystem::path savedCwd_;
  std::string path_;
};

// Runs `check` in a child process that, when this one is root, has become the nobody user, so
// permission bits really apply. True when the check returned true.
inline bool RunUnprivileged(const std::function<bool()>& check) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    ::_exit(check() ? 0 : 1);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace tilpaxo::testing
