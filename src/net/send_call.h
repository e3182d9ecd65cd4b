#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>

namespace tilpaxo {

// The system's send(2) as the socket layer calls it (fd, bytes, size, flags; errno on failure).
// Tests put their own in to watch each hand-over or to make one fail.
using SendCall = std::function<ssize_t(int fd, const void* data, size_t size, int flags)>;

}  // namespace tilpaxo
