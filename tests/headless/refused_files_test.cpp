// The files that a waiting auto-add start does not try again: refused ones that have not changed.
#include "headless/refused_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

#include "temp_dir.h"

namespace tilpaxo {
namespace {

using testing::TempDir;

// The change gets the directory as well as the path, since some cases write by file name or need a
// second file beside the first.
struct ChangeCase {
  const char* name;
  std::function<void(const TempDir&, const std::string& path)> change;
  bool stillRefused;
};

// Sets access and modification time to a whole second, so that two files can be given exactly
// equal times. A failed ASSERT in here ends this helper, not the calling test.
void SetModified(const std::string& path, time_t seconds) {
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(RefusedFilesTest, AFileIsTriedAgainOnlyOnceItChanged) {
  const ChangeCase cases[] = {
      {"unchanged", [](const TempDir&, const std::string&) {}, true},
      {"grown", [](const TempDir& dir, const std::string&) { dir.Write("clip.nsv", "xxxxxxxx"); },
       false},
      {"sameSizeNewTime",
       [](const TempDir&, const std::string& path) { SetModified(path, 2000000000); }, false},
      {"removed", [](const TempDir&, const std::string& path) { std::filesystem::remove(path); },
       false},
      {"replacedByAnother",
       [](const TempDir& dir, const std::string& path) {
         dir.Write("other.nsv", "yyyy");
         // The newcomer has the same four bytes of length and the same modification time as the
         // file it replaces. Size and time cannot tell the two apart, so the stamp has to hold
         // something more.
         SetModified(dir / "other.nsv", 1000000000);
         std::filesystem::rename(dir / "other.nsv", path);
       },
       false},
  };
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.Write("clip.nsv", "xxxx");
    // The fixed time in the past makes the starting stamp known; sameSizeNewTime then differs from
    // it in the time alone.
    SetModified(path, 1000000000);
    RefusedFiles refused;
    EXPECT_FALSE(refused.StillRefused(path)) << "never refused";
    refused.Add(path, RefusedFiles::StampOf(path));
    // A refusal belongs to one path; another name in the same directory is not affected.
    EXPECT_FALSE(refused.StillRefused(dir / "another.nsv"));
    c.change(dir, path);
    EXPECT_EQ(refused.StillRefused(path), c.stillRefused);
  }
}

// The stamp is taken before the file is tried: a copy that goes on while it is tried makes it a
// file to try again.
TEST(RefusedFilesTest, AChangeWhileTheFileWasTriedCounts) {
  TempDir dir;
  const std::string path = dir.Write("clip.nsv", "xxxx");
  SetModified(path, 1000000000);
  const RefusedFiles::Stamp before = RefusedFiles::StampOf(path);
  EXPECT_TRUE(before.present);
  EXPECT_EQ(before.size, 4);
  dir.Write("clip.nsv", "xxxxxxxx");
  RefusedFiles refused;
  // The file already holds eight bytes when the stamp with size 4 is stored, so the comparison
  // fails and the file is due for another try.
  refused.Add(path, before);
  EXPECT_FALSE(refused.StillRefused(path));
  // A file that does not exist gives a stamp marked as not present instead of an error.
  EXPECT_FALSE(RefusedFiles::StampOf(dir / "absent.nsv").present);
}

}  // namespace
}  // namespace tilpaxo
