#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace tilpaxo {

// Files that a start refused as not valid, each with its identity, size and times as they were
// before it was tried. A station that waits for a valid file in its auto-add directory tries one
// of these again only once it has changed (a copy that went on, a file replaced), so a refused
// file is not refused, and logged, again every period.
class RefusedFiles {
 public:
  struct Stamp {
    bool present = false;  // false when the path cannot be examined
    uint64_t device = 0;
    uint64_t inode = 0;  // another file moved in under the same name has another
    int64_t size = 0;
    int64_t modifiedNs = 0;
    int64_t changedNs = 0;  // a copy that keeps the modification time still changes this
    bool operator==(const Stamp& other) const = default;
  };

  static Stamp StampOf(const std::string& path);

  // `path` was refused; `before` is its stamp from before it was tried, so that a change made
  // while it was tried still counts as one.
  void Add(const std::string& path, const Stamp& before) { files_[path] = before; }
  // Refused, and not changed since.
  bool StillRefused(const std::string& path) const;

 private:
  std::map<std::string, Stamp> files_;
};

}  // namespace tilpaxo
