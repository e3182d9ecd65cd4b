/*
 * Keeps the sorted list of one directory's .nsv files and the selection in it, and takes the
 * process's current directory along. SetDirectory settles the directory's name and enters it, then
 * Refresh enters it again and reads the list. The selection is an index into the list, so whatever
 * replaces the list must reset it or look it up anew. The current directory is shared by the whole
 * process, so these calls also change how relative paths resolve elsewhere.
 */
#include "queue/file_picker.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace tilpaxo {

namespace {

std::string CurrentDirectory() {
  std::error_code error;
  const auto path = std::filesystem::current_path(error);
  return error ? std::string() : path.string();
}

char Lower(char c) {
  // tolower is undefined for negative values, which a plain char above 0x7F can have.
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool LessIgnoringCase(const std::string& a, const std::string& b) {
  const auto lowerLess = [](char x, char y) {
    return static_cast<unsigned char>(Lower(x)) < static_cast<unsigned char>(Lower(y));
  };
  // Compared both ways, because neither being less means a tie. "a.nsv" and "A.nsv" tie and fall
  // through to the plain comparison, which puts "A.nsv" first.
  if (std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), lowerLess)) return true;
  if (std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(), lowerLess)) return false;
  return a < b;  // names that differ only in case keep a fixed order
}

// Regular files (following links) of `directory` whose names match the mask; empty on failure.
std::vector<std::string> ListNsvFiles(const std::string& directory) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) return names;
  const int dirFd = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    // The test for a leading dot also drops "." and "..". Names are tested first, so only matching
    // entries cost a call to fstatat.
    if (name.empty() || name.front() == '.' || !MatchesNsvMask(name)) continue;
    struct stat info {};
    // Flag 0 follows links; a link without a target, or a file removed meanwhile, fails here and
    // is skipped.
    if (::fstatat(dirFd, entry->d_name, &info, 0) != 0 || !S_ISREG(info.st_mode)) continue;
    names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end(), LessIgnoringCase);
  return names;
}

}  // namespace

bool MatchesNsvMask(const std::string& name) {
  static const std::string kExtension = ".nsv";
  // Keeps the subtraction below from wrapping around. For "a.NSV" the size is 5 and start is 1.
  if (name.size() < kExtension.size()) return false;
  const size_t start = name.size() - kExtension.size();
  for (size_t i = 0; i < kExtension.size(); ++i) {
    if (Lower(name[start + i]) != kExtension[i]) return false;
  }
  return true;
}

FilePicker::FilePicker() : directory_(CurrentDirectory()) {
  Refresh();
}

bool FilePicker::SetDirectory(const std::string& directory) {
  std::filesystem::path target(directory);
  if (target.is_relative()) target = std::filesystem::path(CurrentDirectory()) / target;
  directory_ = target.lexically_normal().string();
  // lexically_normal keeps a trailing slash: "/a/b/../c/" becomes "/a/c/" and then "/a/c". The
  // size test spares the root "/".
  if (directory_.size() > 1 && directory_.back() == '/') directory_.pop_back();
  // Cleared before the directory is entered, so a failure leaves an empty list and no selection,
  // while directory_ keeps the name that was tried.
  names_.clear();
  selected_ = -1;
  if (::chdir(directory_.c_str()) != 0) return false;
  // The process's own name for it, so picked paths stay valid whatever the caller's spelling.
  const std::string actual = CurrentDirectory();
  if (!actual.empty()) directory_ = actual;
  Refresh();
  return true;
}

void FilePicker::Refresh() {
  // Copied by name before the list is cleared, since the old index may point to another file after
  // the reread.
  const std::string selectedName =
      selected_ >= 0 ? names_[static_cast<size_t>(selected_)] : std::string();
  selected_ = -1;
  names_.clear();
  if (directory_.empty() || ::chdir(directory_.c_str()) != 0) return;
  names_ = ListNsvFiles(directory_);
  if (selectedName.empty()) return;
  const auto found = std::find(names_.begin(), names_.end(), selectedName);
  if (found != names_.end()) selected_ = static_cast<int>(found - names_.begin());
}

void FilePicker::Select(int index) {
  // Keeps selected_ at -1 or within the list, which the unchecked indexing in PickedPath and
  // Refresh relies on.
  selected_ = (index >= 0 && index < Count()) ? index : -1;
}

std::string FilePicker::PickedPath() const {
  if (selected_ < 0) return {};
  return JoinPickedPath(directory_, names_[static_cast<size_t>(selected_)]);
}

std::string JoinPickedPath(const std::string& directory, const std::string& name) {
  std::string path = directory;
  if (path.empty() || path.back() != '/') path += '/';
  return path + name;
}

}  // namespace tilpaxo
