/*
 * Runs ReadSettingsFile and WriteSettingsFile against real files in a temporary directory and
 * checks contents, permission bits, error texts and leftover files. Failures are produced for real
 * where possible, through modes, links, FIFOs and oversized files, with RunUnprivileged making
 * permission bits count. Failures in the middle of a write come from a WriteCall passed to the
 * writer, which lets a test fail or pause a chosen block. The common rule is that a write which
 * does not finish leaves the old file byte for byte as it was.
 */
#include "settings/settings_file.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ostream>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "../queue/unprivileged.h"
#include "temp_dir.h"

namespace tilpaxo {
namespace {

namespace fs = std::filesystem;
using testing::RunUnprivileged;
using testing::TempDir;

// Already in the form IniFile writes, and not empty, so a lost or truncated file cannot compare
// equal to it.
const std::string kOld = "[Settings]\r\nKalba_Text=old\r\n\r\n";

// Binary mode keeps each CRLF as stored. A file that cannot be opened gives an empty string, not
// an error.
std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The mask drops the file type and keeps the permission, setuid, setgid and sticky bits. stat
// follows links, so for a link this is the target's mode.
unsigned Mode(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// The directory's entries other than `keep`: leftovers of a write.
std::vector<std::string> Others(const std::string& directory, const std::string& keep) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    if (entry.path().filename() != keep) names.push_back(entry.path().filename().string());
  }
  return names;
}

TEST(SettingsFileTest, AMissingFileGivesAnEmptyCopyAndNoError) {
  TempDir dir;
  const Result<SettingsContent> read = ReadSettingsFile(dir / "Tilpaxo.ini");
  ASSERT_TRUE(read) << read.error();
  EXPECT_FALSE(read->found);
  EXPECT_TRUE(read->ini.Sections().empty());
}

TEST(SettingsFileTest, WritesPrivateFilesAndRestrictsAnExistingOne) {
  TempDir dir;
  // With no umask, the 0600 expected below can only come from the writer itself. The mask belongs
  // to the whole process, so it is put back before the first ASSERT, which could leave the test
  // early.
  const mode_t savedMask = ::umask(0);
  const std::string fresh = dir / "fresh.ini";
  const Result<> created = WriteSettingsFile(fresh, kOld);
  const std::string existing = dir.Write("Tilpaxo.ini", "[A]\r\n");
  fs::permissions(existing, fs::perms(0666));
  const Result<> rewritten = WriteSettingsFile(existing, "[B]\r\n\r\n");
  ::umask(savedMask);

  ASSERT_TRUE(created) << created.error();
  EXPECT_EQ(Contents(fresh), kOld);
  EXPECT_EQ(Mode(fresh), 0600u);
  ASSERT_TRUE(rewritten) << rewritten.error();
  EXPECT_EQ(Contents(existing), "[B]\r\n\r\n");
  EXPECT_EQ(Mode(existing), 0600u);
  // Only the other test file may remain, which shows that neither write left a temporary file
  // behind.
  EXPECT_EQ(Others(dir.Path(), "Tilpaxo.ini"), std::vector<std::string>{"fresh.ini"});

  const Result<SettingsContent> read = ReadSettingsFile(existing);
  ASSERT_TRUE(read) << read.error();
  EXPECT_TRUE(read->found);
  EXPECT_EQ(read->ini.Text(), "[B]\r\n\r\n");
}

TEST(SettingsFileTest, CreatesMissingDirectoriesPrivately) {
  TempDir dir;
  const std::string path = dir / "config/tilpaxo/Tilpaxo.ini";
  const Result<> written = WriteSettingsFile(path, kOld);
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(Contents(path), kOld);
  EXPECT_EQ(Mode(dir / "config"), 0700u);
  EXPECT_EQ(Mode(dir / "config/tilpaxo"), 0700u);
}

// A link may name anybody's file: the write is refused, and link and file stay as they were.
TEST(SettingsFileTest, NothingIsWrittenThroughALinkNorOverAFifo) {
  TempDir dir;
  const std::string real = dir.Write("real.ini", kOld);
  fs::create_symlink(real, dir / "Tilpaxo.ini");
  const Result<> throughLink = WriteSettingsFile(dir / "Tilpaxo.ini", "[New]\r\n\r\n");
  ASSERT_FALSE(throughLink);
  EXPECT_NE(throughLink.error().find("symbolic link"), std::string::npos) << throughLink.error();
  // is_symlink looks at the entry itself, so this fails if the link was replaced by a regular
  // file.
  EXPECT_TRUE(fs::is_symlink(dir / "Tilpaxo.ini"));
  EXPECT_EQ(Contents(real), kOld);

  const std::string fifo = dir / "fifo.ini";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A plain open of a FIFO for writing blocks until a reader appears, so a writer that did this
  // would hang here.
  const Result<> overFifo = WriteSettingsFile(fifo, "[New]\r\n\r\n");
  ASSERT_FALSE(overFifo);
  EXPECT_NE(overFifo.error().find("not a regular file"), std::string::npos) << overFifo.error();
  EXPECT_TRUE(fs::is_fifo(fifo));
}

struct ReadFailure {
  const char* name;
  // Runs inside the test, because the parameters are built before any TempDir exists.
  std::function<std::string(const TempDir&)> make;  // gives the path to read
  const char* reason;
};

void PrintTo(const ReadFailure& c, std::ostream* os) {
  *os << c.name;
}

class SettingsReadFailureTest : public ::testing::TestWithParam<ReadFailure> {};

TEST_P(SettingsReadFailureTest, NamesTheFileAndTheReason) {
  TempDir dir;
  const std::string path = GetParam().make(dir);
  const std::string reason = GetParam().reason;
  // Unprivileged, so permission bits apply even when the tests run as root.
  EXPECT_TRUE(RunUnprivileged([&] {
    // The checks are folded into one bool, the callback's only result. The message must hold the
    // full path and the reason, and stay on one line.
    const Result<SettingsContent> read = ReadSettingsFile(path);
    return !read && read.error().find(path) != std::string::npos &&
           read.error().find(reason) != std::string::npos &&
           read.error().find('\n') == std::string::npos;
  }));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsReadFailureTest,
    ::testing::Values(ReadFailure{"Unreadable",
                                  [](const TempDir& dir) {
                                    const std::string path = dir.Write("Tilpaxo.ini", kOld);
                                    fs::permissions(path, fs::perms::none);
                                    return path;
                                  },
                                  "Permission denied"},
                      ReadFailure{"Directory",
                                  [](const TempDir& dir) { return dir.MakeDir("Tilpaxo.ini"); },
                                  "not a regular file"},
                      ReadFailure{"Fifo",
                                  [](const TempDir& dir) {
                                    const std::string path = dir / "Tilpaxo.ini";
                                    // EXPECT and not ASSERT, because ASSERT returns without a
                                    // value and this lambda has to return a string.
                                    EXPECT_EQ(::mkfifo(path.c_str(), 0666), 0);
                                    return path;
                                  },
                                  "not a regular file"},
                      ReadFailure{"TooLarge",
                                  [](const TempDir& dir) {
                                    const std::string path = dir.Write("Tilpaxo.ini", kOld);
                                    // One byte past the limit is the smallest size that must be
                                    // refused. The added bytes read as zeros.
                                    fs::resize_file(path, kMaxSettingsFileBytes + 1);
                                    return path;
                                  },
                                  "larger than 4 MiB"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(SettingsFileTest, AnUnwritableDirectoryFailsAndKeepsTheOldFile) {
  TempDir dir;
  const std::string path = dir.Write("Tilpaxo.ini", kOld);
  // Mode 0555 forbids creating, renaming or deleting entries in the directory, whatever the mode
  // of the file itself.
  fs::permissions(dir.Path(), fs::perms(0555));
  EXPECT_TRUE(RunUnprivileged([&] {
    const Result<> written = WriteSettingsFile(path, "[New]\r\n\r\n");
    return !written && written.error().find(path) != std::string::npos &&
           written.error().find("Permission denied") != std::string::npos;
  }));
  EXPECT_EQ(Contents(path), kOld);
}

TEST(SettingsFileTest, AFailedWriteKeepsTheOldFileWholeAndLeavesNothingBehind) {
  TempDir dir;
  const std::string path = dir.Write("Tilpaxo.ini", kOld);
  int calls = 0;
  // The disk fills up after the first block.
  const WriteCall full = [&calls](int fd, const void* data, size_t size) -> ssize_t {
    // Only the first call reaches the disk. Later ones imitate a failing write(2) by setting errno
    // and returning -1.
    if (++calls == 1) return ::write(fd, data, size);
    errno = ENOSPC;
    return -1;
  };
  const Result<> written = WriteSettingsFile(path, std::string(1 << 20, 'x'), full);
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().find("No space left on device"), std::string::npos) << written.error();
  // At least two calls prove that the failure came after some data had already been written.
  EXPECT_GE(calls, 2);
  EXPECT_EQ(Contents(path), kOld);
  EXPECT_TRUE(Others(dir.Path(), "Tilpaxo.ini").empty());
}

TEST(SettingsFileTest, AProgramKilledDuringTheWriteLeavesTheOldFileWhole) {
  TempDir dir;
  const std::string path = dir.Write("Tilpaxo.ini", kOld);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child must leave through _exit or a signal: returning from here would run the TempDir
  // destructor and the remaining tests a second time.
  if (child == 0) {
    // Writes its first block, says so, and waits to be killed in the middle of the file.
    int calls = 0;
    // The first block is written normally. The second call sends one byte through the pipe and
    // never returns, so the parent knows that exactly one block is done.
    const WriteCall paused = [&](int fd, const void* data, size_t size) -> ssize_t {
      if (++calls == 2) {
        (void)!::write(ready[1], "w", 1);
        // pause returns after a handled signal, hence the loop.
        for (;;) ::pause();
      }
      return ::write(fd, data, size);
    };
    WriteSettingsFile(path, std::string(4 << 20, 'n'), paused);
    ::_exit(0);
  }
  ::close(ready[1]);
  // The parent has closed its own write end, so poll wakes on the child's byte or, if the child
  // dies early, on the hang-up. The wait is limited to 20 seconds.
  pollfd wait{ready[0], POLLIN, 0};
  const bool midWrite = ::poll(&wait, 1, 20000) == 1;
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(ready[0]);
  ASSERT_TRUE(midWrite) << "the writer never reached its second block";
  // Tells a killed writer from one that ran to its end, since the hang-up of an exited child also
  // makes poll return 1.
  ASSERT_TRUE(WIFSIGNALED(status));

  EXPECT_EQ(Contents(path), kOld);
  // The half-written data went to a file of its own.
  const std::vector<std::string> left = Others(dir.Path(), "Tilpaxo.ini");
  // SIGKILL cannot be caught, so the child had no chance to clean up and its one unfinished file
  // is expected here.
  ASSERT_EQ(left.size(), 1u);
  EXPECT_GT(fs::file_size(dir / left.front()), 0u);
  // The full text is 4 << 20 = 4194304 bytes, so a smaller size shows that the write was cut
  // short.
  EXPECT_LT(fs::file_size(dir / left.front()), 4u << 20);
}

}  // namespace
}  // namespace tilpaxo
