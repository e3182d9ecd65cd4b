#include "headless/standard_input_lines.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace tilpaxo {

StandardInputLines::StandardInputLines(int fd, LineHandler onLine, TextOut& err,
                                       std::string programName)
    : fd_(fd), onLine_(std::move(onLine)), err_(err), programName_(std::move(programName)) {
  if (::fcntl(fd_, F_GETFD) < 0) return;  // closed: nothing to read
  if (::isatty(fd_) == 1) {
    // A background job that reads its terminal is stopped by SIGTTIN, and the stream with it;
    // ignored, the read fails instead and only the reading ends.
    std::signal(SIGTTIN, SIG_IGN);
  }
  notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { ReadAvailable(); });
}

StandardInputLines::~StandardInputLines() = default;

void StandardInputLines::ReadAvailable() {
  if (!notifier_) return;
  char bytes[4096];
  // One read: the notifier said bytes (or the end) are there, so it does not block. The
  // descriptor is shared with the parent, so it is never switched to non-blocking mode.
  const ssize_t got = ::read(fd_, bytes, sizeof bytes);
  if (got < 0) {
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) return;
    err_ << programName_ << ": subtitle input stopped: " << std::strerror(errno) << '\n';
    StopReading();
    return;
  }
  std::vector<SubtitleLine> lines;
  if (got == 0) {
    if (std::optional<SubtitleLine> last = splitter_.Finish()) lines.push_back(std::move(*last));
    StopReading();
  } else {
    lines = splitter_.Feed(std::string_view(bytes, static_cast<size_t>(got)));
  }
  // A handler may pump events: the notifier stays quiet meanwhile, so reads never nest.
  if (notifier_) notifier_->setEnabled(false);
  for (const SubtitleLine& line : lines) onLine_(line);
  if (notifier_) notifier_->setEnabled(true);
}

void StandardInputLines::StopReading() {
  if (!notifier_) return;
  notifier_->setEnabled(false);
  // Deleted later: this may run inside the notifier's own signal.
  notifier_.release()->deleteLater();
}

void KeepStandardDescriptorsOpen() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free number is `fd` itself, the ones below being open by now.
    const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) ::close(opened);
  }
}

}  // namespace tilpaxo
