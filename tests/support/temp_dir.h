#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tilpaxo::testing {

// A fresh directory under the system's temp directory, removed with everything in it at the end.
// The process's current directory is put back as well, since the file picker moves it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  std::string PathOf(const std::string& name) const { return path_ + "/" + name; }
  std::string operator/(const std::string& name) const { return PathOf(name); }

  // Write the file `name` (replacing it) and return its full path; throw when it cannot be written.
  std::string Write(const std::string& name, std::string_view bytes = "x") const;
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const;
  std::string MakeDir(const std::string& name) const;

 private:
  std::filesystem::path savedCwd_;
  std::string path_;
};

}  // namespace tilpaxo::testing
