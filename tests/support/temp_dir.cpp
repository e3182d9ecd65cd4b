/*
 * A uniquely named directory is created on construction and its whole tree deleted on destruction.
 * The destructor first returns to the saved current directory, then restores owner permissions,
 * then removes the tree; its filesystem errors are ignored, so a failed clean-up stays silent.
 */
#include "temp_dir.h"

#include <stdlib.h>

#include <fstream>
#include <stdexcept>

namespace tilpaxo::testing {

namespace fs = std::filesystem;

TempDir::TempDir() : savedCwd_(fs::current_path()) {
  std::string pattern = (fs::temp_directory_path() / "tilpaxo-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so path_ is taken from the buffer afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  // Reachable by everyone: some tests drop privileges, and icecast2 runs as its own user.
  fs::permissions(path_, fs::perms(0755));
}

TempDir::~TempDir() {
  std::error_code ignored;
  fs::current_path(savedCwd_, ignored);
  // Give back permissions that tests took away, so everything can be removed.
  for (auto it = fs::recursive_directory_iterator(
           path_, fs::directory_options::skip_permission_denied, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    // Setting permissions follows a symlink and could change a target outside this directory. A
    // subdirectory gets its access back before the increment descends into it.
    if (!it->is_symlink(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::remove_all(path_, ignored);
}

std::string TempDir::Write(const std::string& name, std::string_view bytes) const {
  const std::string path = PathOf(name);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
  return path;
}

std::string TempDir::Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
  // An empty vector writes an empty file, not the default "x".
  return Write(name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string TempDir::MakeDir(const std::string& name) const {
  const std::string path = PathOf(name);
  fs::create_directories(path);
  return path;
}

}  // namespace tilpaxo::testing
