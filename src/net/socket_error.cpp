/*
 * Turns an error number into an exception whose message may end with the system's text, and picks
 * out the numbers that mean a dead connection.
 */
#include "net/socket_error.h"

#include <cerrno>
#include <cstring>

namespace tilpaxo {

SocketError::SocketError(int code, const std::string& what, SystemText text)
    : std::runtime_error(text == SystemText::Append ? what + ": " + std::strerror(code) : what),
      code_(code) {}

bool IsConnectionGone(int code) {
  return code == ECONNRESET || code == ECONNABORTED || code == EPIPE || code == ESHUTDOWN ||
         code == ENOTCONN;
}

}  // namespace tilpaxo
