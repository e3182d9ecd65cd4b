#include "common/text_out.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

namespace tilpaxo {
namespace {

// What the pipe holds now, without waiting for more.
std::string Drain(int fd) {
  std::string got;
  char bytes[256];
  ssize_t n;
  while ((n = ::read(fd, bytes, sizeof bytes)) > 0) got.append(bytes, static_cast<size_t>(n));
  return got;
}

// A log line must reach its reader as soon as it is complete (a reader that waits for it, a
// service manager's journal), and never half of it.
TEST(TextOutTest, EachCompleteLineGoesOutAtOnceAndAnUnendedOneWaits) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_NONBLOCK | O_CLOEXEC), 0) << std::strerror(errno);
  {
    TextOut out(ends[1]);
    out << "frames " << 42 << ' ' << uint8_t{7} << " behind " << -3L;
    EXPECT_EQ(Drain(ends[0]), "") << "an unended line went out";
    out << " ms\nsecond\nthird";
    EXPECT_EQ(Drain(ends[0]), "frames 42 7 behind -3 ms\nsecond\n");
    out.Flush();
    EXPECT_EQ(Drain(ends[0]), "third");
    out << "at the end";
  }
  EXPECT_EQ(Drain(ends[0]), "at the end") << "what waited is written when the writer goes";
  ::close(ends[0]);
  ::close(ends[1]);
}

TEST(TextOutTest, AFailedWriteIsKeptAsItsErrnoUntilCleared) {
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0) << std::strerror(errno);
  TextOut out(full);
  out << "lost\n";
  EXPECT_EQ(out.Error(), ENOSPC);
  out.ClearError();
  EXPECT_EQ(out.Error(), 0);
  out << "lost too\n";
  EXPECT_EQ(out.Error(), ENOSPC);
  ::close(full);
}

}  // namespace
}  // namespace tilpaxo
