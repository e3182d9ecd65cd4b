/*
 * Checks how the text of a playlist turns into queue entries. ImportPlaylist takes a path, appends
 * the lines that name an existing regular file to the window's queue, and returns false with a
 * text in the window's errors when the playlist is refused. AppendPlaylistLines works on bytes
 * from a callback, so tests can split lines across reads and inject read errors. Relative lines
 * depend on the process's current directory, which some tests move.
 */
#include "queue/playlist_import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <random>

#include <gtest/gtest.h>

#include "common/regular_file.h"
#include "fake_window.h"
#include "unprivileged.h"

namespace tilpaxo {
namespace {

using testing::FakeWindow;
using testing::TempDir;
using Entries = std::vector<std::string>;

// "{D}" in a case's text stands for the temp directory.
std::string Expand(std::string text, const std::string& dir) {
  // The search goes on behind the inserted text, so a directory name that itself held {D} would
  // not be expanded again and the loop ends. With /t as the directory, {D}/a becomes /t/a and at
  // moves to 2.
  for (size_t at = text.find("{D}"); at != std::string::npos; at = text.find("{D}", at)) {
    text.replace(at, 3, dir);
    at += dir.size();
  }
  return text;
}

struct LineCase {
  const char* name;
  std::string content;
  Entries expected;
};

class PlaylistImportTest : public ::testing::Test {
 protected:
  PlaylistImportTest() {
    dir.Write("a.nsv");
    dir.Write("b.nsv");
    dir.Write("c.nsv ");  // a name with a trailing blank
    dir.MakeDir("sub.nsv");
  }
  // Rewrites the same list.m3u and clears the window, so several calls in one test do not see each
  // other's entries. It expects success, so it suits content that must import without an error.
  Entries Import(const std::string& content) {
    const std::string list = dir.Write("list.m3u", content);
    window.queue.clear();
    window.errors.clear();
    EXPECT_TRUE(ImportPlaylist(list, window));
    EXPECT_TRUE(window.errors.empty());
    return window.queue;
  }
  TempDir dir;
  FakeWindow window;
};

TEST_F(PlaylistImportTest, LineRules) {
  // CR is dropped wherever it stands, so in the lone CR case two paths run together into one
  // missing name. Ctrl-Z ends the text, but what stands before it on the line still counts. The
  // NUL case passes a length because a string built from the literal alone would stop at the NUL;
  // were the line cut there, a.nsv would be found and queued.
  const LineCase cases[] = {
      {"LF", "{D}/a.nsv\n{D}/b.nsv\n", {"{D}/a.nsv", "{D}/b.nsv"}},
      {"CR LF", "{D}/a.nsv\r\n{D}/b.nsv\r\n", {"{D}/a.nsv", "{D}/b.nsv"}},
      {"no terminator on the last line", "{D}/a.nsv\n{D}/b.nsv", {"{D}/a.nsv", "{D}/b.nsv"}},
      {"CR alone is no line end", "{D}/a.nsv\r{D}/b.nsv\n", {}},
      {"stray CR dropped", "{D}/a.n\rsv\n\r{D}/b.nsv\r\r\n", {"{D}/a.nsv", "{D}/b.nsv"}},
      {"Ctrl-Z ends the file", "{D}/a.nsv\n\x1a{D}/b.nsv\n", {"{D}/a.nsv"}},
      {"Ctrl-Z inside a line", "{D}/a.nsv\x1a\n{D}/b.nsv\n", {"{D}/a.nsv"}},
      {"Ctrl-Z first", "\x1a{D}/a.nsv\n", {}},
      {"blank lines", "\n\n{D}/a.nsv\n\r\n\n", {"{D}/a.nsv"}},
      {"trailing blank kept and tested", "{D}/a.nsv \n{D}/c.nsv \n", {"{D}/c.nsv "}},
      {"leading blank", " {D}/a.nsv\n", {}},
      {"tab", "{D}/a.nsv\t\n", {}},
      {"extended M3U", "#EXTM3U\n#EXTINF:12,A\n{D}/a.nsv\n#{D}/b.nsv\n", {"{D}/a.nsv"}},
      {"duplicates", "{D}/a.nsv\n{D}/a.nsv\n", {"{D}/a.nsv", "{D}/a.nsv"}},
      {"file order", "{D}/b.nsv\n{D}/a.nsv\n", {"{D}/b.nsv", "{D}/a.nsv"}},
      {"directory skipped", "{D}/sub.nsv\n{D}\n{D}/a.nsv\n", {"{D}/a.nsv"}},
      {"missing and URL skipped", "{D}/none.nsv\nhttp://127.0.0.1/a.nsv\n{D}/b.nsv", {"{D}/b.nsv"}},
      {"unnormalised path kept as written", "{D}//./a.nsv\n", {"{D}//./a.nsv"}},
      {"NUL inside a line", std::string("{D}/a.nsv\0x\n", 13), {}},
      {"empty file", "", {}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    Entries expected;
    for (const std::string& entry : c.expected) expected.push_back(Expand(entry, dir.Path()));
    EXPECT_EQ(Import(Expand(c.content, dir.Path())), expected);
  }
}

TEST_F(PlaylistImportTest, RelativeLinesAreTestedAgainstTheCurrentDirectoryAndQueuedUnchanged) {
  const std::string list = dir.Write("list.txt", "a.nsv\n./b.nsv\nsub.nsv/../a.nsv\nx.nsv\n");
  // The lines are relative, so this decides whether the files are found.
  std::filesystem::current_path(dir.Path());
  EXPECT_TRUE(ImportPlaylist(list, window));
  EXPECT_EQ(window.queue, (Entries{"a.nsv", "./b.nsv", "sub.nsv/../a.nsv"}));

  window.queue.clear();
  std::filesystem::current_path(dir.MakeDir("elsewhere"));
  EXPECT_TRUE(ImportPlaylist(list, window));
  EXPECT_TRUE(window.queue.empty());
}

TEST_F(PlaylistImportTest, AppendsAfterWhatTheQueueHolds) {
  window.queue = {"kept", ""};
  const std::string list = dir.Write("list.m3u", dir / "a.nsv\n");
  EXPECT_TRUE(ImportPlaylist(list, window));
  EXPECT_EQ(window.queue, (Entries{"kept", "", dir / "a.nsv"}));
}

TEST_F(PlaylistImportTest, AFileCreatedAfterTheImportIsNotQueued) {
  const std::string list = dir.Write("list.m3u", dir / "later.nsv\n");
  EXPECT_TRUE(ImportPlaylist(list, window));
  dir.Write("later.nsv");
  EXPECT_TRUE(window.queue.empty());
}

TEST(PlaylistErrorTextTest, MapsErrorNumbersToTheTable) {
  // Numbers without a text of their own fall back to I/O error and the number itself, such as 5
  // for EIO; 21 and 40 are the Linux values of EISDIR and ELOOP. kNotRegularFile shares the
  // argument with errno values, so it must differ from those listed here.
  const std::pair<int, const char*> cases[] = {
      {ENOENT, "File not found"},
      {ENOTDIR, "File not found"},
      {ENAMETOOLONG, "Invalid filename"},
      {EINVAL, "Invalid filename"},
      {EMFILE, "Too many open files"},
      {ENFILE, "Too many open files"},
      {EACCES, "File access denied"},
      {EPERM, "File access denied"},
      {ENOSPC, "Disk full"},
      {EISDIR, "I/O error 21"},
      {EIO, "I/O error 5"},
      {ELOOP, "I/O error 40"},
      {kNotRegularFile, "Not a regular file"},
  };
  for (const auto& [errorNumber, text] : cases) EXPECT_EQ(PlaylistErrorText(errorNumber), text);
}

TEST_F(PlaylistImportTest, FailuresToOpenShowTheErrorBoxAndLeaveTheQueue) {
  // A link that points to itself, which fails to open with ELOOP.
  std::filesystem::create_symlink("loop", dir / "loop");
  // The box adds a full stop to the table's text. A file used as a directory gives ENOTDIR, and
  // 300 letters exceed the usual limit of 255 bytes for one name.
  const std::pair<std::string, const char*> cases[] = {
      {dir / "missing.m3u", "File not found."},
      {dir / "a.nsv/under-a-file.m3u", "File not found."},
      {dir / std::string(300, 'n'), "Invalid filename."},
      {dir / "sub.nsv", "I/O error 21."},
      {dir / "loop", "I/O error 40."},
  };
  for (const auto& [path, text] : cases) {
    SCOPED_TRACE(path);
    window.queue = {"kept"};
    window.errors.clear();
    EXPECT_FALSE(ImportPlaylist(path, window));
    EXPECT_EQ(window.queue, (Entries{"kept"}));
    EXPECT_EQ(window.errors, (Entries{text}));
  }
}

TEST_F(PlaylistImportTest, UnreadablePlaylistShowsFileAccessDenied) {
  const std::string list = dir.Write("locked.m3u", dir / "a.nsv\n");
  ::chmod(list.c_str(), 0);
  EXPECT_TRUE(testing::RunUnprivileged([&list] {
    // The child works on a copy of the memory, so it fills its own window and reports through the
    // returned value.
    FakeWindow child;
    return !ImportPlaylist(list, child) && child.queue.empty() &&
           child.errors == Entries{"File access denied."};
  }));
}

TEST_F(PlaylistImportTest, AFailedReadKeepsWhatWasAppendedAndStops) {
  window.queue = {"kept"};
  // The first chunk stops inside a name and the second goes on with sv, so one line has to be put
  // together from two reads.
  const std::string chunks[] = {dir / "a.nsv\n" + dir / "b.nsv\n" + dir / "a.n",
                                "sv\n" + dir / "b.nsv\n"};
  size_t next = 0;
  // The callback returns a byte count or a negated errno. The calls give chunk 0, -EINTR, chunk 1
  // and -EIO, with next at 0, 1, 2 and 3.
  const int error = AppendPlaylistLines(
      [&](char* buffer, size_t size) -> ssize_t {
        if (next == 1) {
          ++next;
          return -EINTR;  // interrupted: tried again
        }
        if (next == 3) return -EIO;
        const std::string& chunk = chunks[next++ == 0 ? 0 : 1];
        EXPECT_LE(chunk.size(), size);
        chunk.copy(buffer, chunk.size());
        return static_cast<ssize_t>(chunk.size());
      },
      window);
  EXPECT_EQ(error, EIO);
  EXPECT_EQ(window.queue,
            (Entries{"kept", dir / "a.nsv", dir / "b.nsv", dir / "a.nsv", dir / "b.nsv"}));
}

TEST_F(PlaylistImportTest, AFailedReadMidLineDropsThatLine) {
  // b.nsv exists but has no line end when the read fails. At a proper end of file such a last line
  // would count; after an error it may be cut short, so it is dropped.
  const std::string chunk = dir / "a.nsv\n" + dir / "b.nsv";
  bool given = false;
  const int error = AppendPlaylistLines(
      [&](char* buffer, size_t) -> ssize_t {
        if (given) return -EIO;
        given = true;
        chunk.copy(buffer, chunk.size());
        return static_cast<ssize_t>(chunk.size());
      },
      window);
  EXPECT_EQ(error, EIO);
  EXPECT_EQ(window.queue, (Entries{dir / "a.nsv"}));
}

// A FIFO could hold the import for as long as a writer keeps it open, and a device could never
// end: both are refused at once.
TEST_F(PlaylistImportTest, AFifoOrADeviceIsRefusedAtOnce) {
  const std::string fifo = dir / "pipe.m3u";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A writer that holds the FIFO open and writes nothing.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  // Opening a FIFO for writing with O_NONBLOCK fails when no reader has it open, so the reader
  // comes first.
  const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  for (const std::string& path : {fifo, std::string("/dev/zero")}) {
    window.errors.clear();
    EXPECT_FALSE(ImportPlaylist(path, window)) << path;
    EXPECT_EQ(window.errors, Entries{"Not a regular file."}) << path;
  }
  EXPECT_TRUE(window.queue.empty());
  ::close(writer);
  ::close(reader);
}

TEST_F(PlaylistImportTest, AMillionLinesOfMissingNames) {
  std::string content;
  content.reserve(40u * 1000000u);
  for (int i = 0; i < 1000000; ++i) {
    // True for i = 99999, 199999 and so on up to 999999: ten existing names among the million
    // lines.
    if (i % 100000 == 99999)
      content += dir / "a.nsv\r\n";
    else
      content += dir / ("missing-" + std::to_string(i) + ".nsv\r\n");
  }
  const std::string list = dir.Write("huge.m3u", content);
  EXPECT_TRUE(ImportPlaylist(list, window));
  EXPECT_EQ(window.queue, Entries(10, dir / "a.nsv"));
}

// A line longer than any path is skipped whole (its tail is not taken for a line of its own); the
// lines around it count.
TEST_F(PlaylistImportTest, OverLongLinesAreSkipped) {
  const std::string a = dir / "a.nsv";
  const std::string b = dir / "b.nsv";
  // Repeated slashes count as one, so these 4000 bytes still name a.nsv while staying below
  // Linux's path limit of 4096.
  const std::string padded = std::string(4000 - a.size(), '/') + a;  // long, still a path
  // The over-long line ends in the path of b.nsv. If it were cut at the limit, the rest would be a
  // valid name and b would be queued twice.
  EXPECT_EQ(Import(a + "\n" + std::string(kMaxPlaylistLineBytes + 1, '/') + b + "\n" + b + "\n" +
                   padded + "\n" + std::string(3 * kMaxPlaylistLineBytes, 'x')),
            (Entries{a, b, padded}));
}

// A huge file ends the import with an error instead of filling the memory.
TEST_F(PlaylistImportTest, MoreThanAnyPlaylistHoldsIsRefused) {
  const std::string huge = dir.Write("huge.m3u", "");
  ASSERT_EQ(::truncate(huge.c_str(), static_cast<off_t>(kMaxPlaylistBytes) + 1), 0);  // sparse
  EXPECT_FALSE(ImportPlaylist(huge, window));
  EXPECT_EQ(window.errors, Entries{"File too large."});
  EXPECT_TRUE(window.queue.empty());
}

TEST_F(PlaylistImportTest, RandomBinaryBytes) {
  // A fixed seed, so a failing round can be repeated.
  std::mt19937 random(20240611);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    std::string garbage;
    for (int i = 0; i < (1 << 20); ++i) {
      const char c = static_cast<char>(byte(random));
      if (c != '\x1a') garbage.push_back(c);  // else the file would end in its first bytes
    }
    // One real line in the middle of the noise still counts.
    garbage.insert(garbage.size() / 2, "\n" + dir / "b.nsv\n");
    // Short noise lines are relative names, so they are tested against this known directory and
    // not wherever the process started.
    std::filesystem::current_path(dir.Path());
    EXPECT_EQ(Import(garbage), (Entries{dir / "b.nsv"}));
  }
}

}  // namespace
}  // namespace tilpaxo
