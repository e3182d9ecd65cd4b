/*
 * Tells whether a refused file has changed by comparing its recorded stamp with a new one from
 * stat().
 */
#include "headless/refused_files.h"

#include <sys/stat.h>

namespace tilpaxo {

namespace {

int64_t Nanoseconds(const timespec& time) {
  return static_cast<int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

}  // namespace

RefusedFiles::Stamp RefusedFiles::StampOf(const std::string& path) {
  Stamp stamp;
  struct stat info {};
  // A path that cannot be examined gives the default stamp. Two of these are equal, so such a path
  // stays refused until stat() succeeds.
  if (::stat(path.c_str(), &info) != 0) return stamp;
  stamp.present = true;
  stamp.device = static_cast<uint64_t>(info.st_dev);
  stamp.inode = static_cast<uint64_t>(info.st_ino);
  stamp.size = static_cast<int64_t>(info.st_size);
  stamp.modifiedNs = Nanoseconds(info.st_mtim);
  stamp.changedNs = Nanoseconds(info.st_ctim);
  return stamp;
}

bool RefusedFiles::StillRefused(const std::string& path) const {
  const auto found = files_.find(path);
  return found != files_.end() && found->second == StampOf(path);
}

}  // namespace tilpaxo
