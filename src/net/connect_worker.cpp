/*
 * Runs one TCP connect on a thread of its own and reports the outcome through a state block that
 * thread and owner both hold. The thread starts the connect, polls the socket together with a
 * cancel pipe, then stores the error number under the mutex and wakes whoever waits. The owner
 * polls or waits for that result, and joins the thread through Finish, Cancel or destruction.
 */
#include "net/connect_worker.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "net/socket_error.h"

namespace tilpaxo {

struct ConnectWorker::Shared {
  Shared() {
    if (::pipe2(cancelPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
      throw SocketError(errno, "cannot create the connect's cancel pipe");
    }
  }
  ~Shared() {
    ::close(cancelPipe[0]);
    ::close(cancelPipe[1]);
  }
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;

  int cancelPipe[2] = {-1, -1};
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  int error = 0;
};

ConnectWorker::ConnectWorker(int fd, const sockaddr_in& address)
    : shared_(std::make_shared<Shared>()) {
  thread_ = std::thread(&ConnectWorker::Run, shared_, fd, address);
}

ConnectWorker::~ConnectWorker() {
  Cancel();
}

void ConnectWorker::Run(std::shared_ptr<Shared> shared, int fd, sockaddr_in address) {
  int error = 0;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    error = errno;
  }
  // An interrupted non-blocking connect goes on in the background like one in progress.
  if (error == EINPROGRESS || error == EINTR) {
    // The poll has no time limit: only the socket or a byte in the cancel pipe ends it.
    pollfd waits[2] = {{fd, POLLOUT, 0}, {shared->cancelPipe[0], POLLIN, 0}};
    int ready;
    do {
      ready = ::poll(waits, 2, -1);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) {
      error = errno;
    } else if (waits[1].revents != 0) {
      // Checked before the socket, so a cancel wins when both became ready in the same poll.
      error = ECANCELED;
    } else {
      // Writable says only that the connect has ended; SO_ERROR tells how, 0 for connected or, for
      // example, ECONNREFUSED.
      socklen_t length = sizeof error;
      if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    }
  }
  {
    std::lock_guard lock(shared->mutex);
    shared->done = true;
    shared->error = error;
  }
  shared->ended.notify_all();
}

bool ConnectWorker::WaitFor(int ms) {
  std::unique_lock lock(shared_->mutex);
  // The predicate covers a connect that ended before this call, whose notification is already
  // past, as well as spurious wake-ups.
  return shared_->ended.wait_for(lock, std::chrono::milliseconds(ms),
                                 [this] { return shared_->done; });
}

bool ConnectWorker::Done() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->done;
}

int ConnectWorker::Finish() {
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(shared_->mutex);
  return shared_->error;
}

void ConnectWorker::Cancel() {
  if (!thread_.joinable()) return;
  const char wake = 1;
  // The pipe is empty and non-blocking: one byte always fits, and a second cancel finds the
  // thread already joined.
  [[maybe_unused]] const ssize_t written = ::write(shared_->cancelPipe[1], &wake, 1);
  thread_.join();
}

}  // namespace tilpaxo
